#pragma once

// The command line of corvane-demo-service.

#include <chrono>
#include <string>
#include <variant>

struct ServiceOptions {
    unsigned short port = 0; // 0: the system picks a free port
    std::string dataFolder;
    std::chrono::seconds changeEvery { 120 };
};

struct HelpWanted { };

struct OptionError {
    std::string message;
};

std::variant<ServiceOptions, HelpWanted, OptionError> parseServiceOptions(
    int argc, char **argv, const std::string &defaultDataFolder);

extern const char *const serviceUsage;
