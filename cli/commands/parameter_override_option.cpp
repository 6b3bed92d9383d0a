#include "commands/parameter_override_option.h"

namespace drive {

CLI::Option* addParameterOverrideOption(CLI::App& command, std::vector<std::string>& overrides,
                                        const std::string& name, const std::string& description) {
    const CLI::Validator nameEqualsValue(
        [name](std::string& value) -> std::string {
            if (value.find('=') != std::string::npos) return {};
            return "\"" + value + "\" is not NAME=VALUE; write it as " + name + " " + value + "=VALUE";
        },
        "NAME=VALUE");
    return command.add_option(name, overrides, description)
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->check(nameEqualsValue);
}

}  // namespace drive
