#include "serviceoptions.h"

#include <charconv>
#include <limits>
#include <string_view>

const char *const serviceUsage
    = "usage: corvane-demo-service [--port N] [--data DIR] [--change-every SECONDS]\n"
      "  --port N               port on 127.0.0.1 (0, the default: any free port)\n"
      "  --data DIR             folder holding blogs.xml and refused-accounts.txt\n"
      "  --change-every SECONDS pace of the counter in the changing blog (default 120)\n"
      "Prints \"listening on 127.0.0.1:PORT\" once it accepts connections.\n";

namespace {

bool parseWholeNumber(std::string_view text, long long maximum, long long &value)
{
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && stop == text.data() + text.size() && value >= 0
        && value <= maximum;
}

} // namespace

std::variant<ServiceOptions, HelpWanted, OptionError> parseServiceOptions(
    int argc, char **argv, const std::string &defaultDataFolder)
{
    ServiceOptions options;
    options.dataFolder = defaultDataFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h")
            return HelpWanted {};
        if (option != "--port" && option != "--data" && option != "--change-every")
            return OptionError { "unknown option " + std::string(option) };
        if (i + 1 >= argc)
            return OptionError { std::string(option) + " needs a value" };
        const std::string_view value = argv[++i];
        long long number = 0;
        if (option == "--data") {
            options.dataFolder = value;
        } else if (option == "--port") {
            if (!parseWholeNumber(value, std::numeric_limits<unsigned short>::max(), number))
                return OptionError { "--port takes a number from 0 to 65535" };
            options.port = static_cast<unsigned short>(number);
        } else {
            if (!parseWholeNumber(value, 1'000'000'000, number) || number == 0)
                return OptionError { "--change-every takes a number of seconds, at least 1" };
            options.changeEvery = std::chrono::seconds(number);
        }
    }
    return options;
}
