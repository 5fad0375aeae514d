#pragma once

// The command line of corvane-demo-service.

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

struct ServiceOptions {
    unsigned short port = 0; // 0: the system picks a free port
    std::string dataFolder;
    std::chrono::seconds changeEvery { 120 };
    // All three or none: serve the feed of blog tlsBlog over https on a port
    // of its own, with this certificate chain and key (PEM files).
    std::string tlsCertificate;
    std::string tlsKey;
    std::int32_t tlsBlog = 0;
};

struct HelpWanted { };

struct OptionError {
    std::string message;
};

std::variant<ServiceOptions, HelpWanted, OptionError> parseServiceOptions(
    int argc, char **argv, const std::string &defaultDataFolder);

extern const char *const serviceUsage;
