/*
 * Declares an option that takes one NAME=VALUE per occurrence: without extra arguments, a
 * following word is not swallowed as another assignment.
 */
#include "commands/parameter_override_option.h"

namespace drive {

CLI::Option* addParameterOverrideOption(CLI::App& command, std::vector<std::string>& overrides,
                                        const std::string& name, const std::string& description) {
    return command.add_option(name, overrides, description)->type_name("NAME=VALUE")->allow_extra_args(false);
}

}  // namespace drive
