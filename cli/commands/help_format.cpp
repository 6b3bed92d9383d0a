/*
 * Changes two pieces of CLI11's help layout, the text after an option's name and the usage line,
 * and leaves the rest to the base formatter.
 */
#include "commands/help_format.h"

#include <string>

namespace drive {
namespace {

class HelpFormat : public CLI::Formatter {
public:
    // One value's shape as the user writes it, then how often it may come.
    std::string make_option_opts(const CLI::Option* option) const override {
        // A flag has type size 0: it takes no value, so nothing follows its name.
        if (option->get_type_size() == 0) return {};
        std::string text = " " + option->get_type_name();
        const int perOccurrence = option->get_items_expected_min();
        // An option declared with expected(2) has both bounds at 2, so `--move FROM TO` is not
        // marked repeatable.
        if (option->get_items_expected_max() > perOccurrence) text += " (repeatable)";
        if (option->get_required()) text += " (required)";
        return text;
    }

    std::string make_usage(const CLI::App* app, std::string name) const override {
        if (app->get_parent() == nullptr) return "Usage: " + name + " COMMAND [OPTIONS]\n";
        return "Usage: " + app->get_parent()->get_name() + " " + name + " [OPTIONS]\n";
    }
};

}  // namespace

std::shared_ptr<CLI::Formatter> helpFormat() {
    return std::make_shared<HelpFormat>();
}

}  // namespace drive
