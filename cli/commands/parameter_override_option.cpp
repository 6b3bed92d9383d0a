#include "commands/parameter_override_option.h"

namespace drive {

CLI::Option* addParameterOverrideOption(CLI::App& command, std::vector<std::string>& overrides) {
    const CLI::Validator nameEqualsValue(
        [](std::string& value) -> std::string {
            if (value.find('=') != std::string::npos) return {};
            return "\"" + value + "\" is not NAME=VALUE; write it as --set " + value + "=VALUE";
        },
        "NAME=VALUE");
    return command.add_option("--set", overrides, "Override one parameter (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->check(nameEqualsValue);
}

}  // namespace drive
