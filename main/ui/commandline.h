#pragma once

// corvane's command line. It is read before the application object exists,
// so that --help, --version and a mistyped option are answered on the
// terminal without a display, as command-line programs are expected to.

#include <QString>
#include <QStringList>

#include <variant>

// Presses Start once the window is up; the autostart entry passes it.
inline const QString startNowOption = QStringLiteral("--start");

// How the window is to start.
struct StartOptions {
    // Work in the per-user folder (the desktop's menu and autostart).
    bool perUserFolder = false;
    // Press Start once the window is up, as the autostart entry asks.
    bool startNow = false;
};

// A text to print instead of starting, and the exit status to end with.
struct CommandLineReply {
    QString text;
    bool toStandardError = false;
    int exitStatus = 0;
};

using CommandLine = std::variant<StartOptions, CommandLineReply>;

// Exit status for a command line the program does not understand, as
// getopt-based programs use it.
constexpr int usageExitStatus = 2;

// Reads the arguments after the program's own name. `version` is what
// --version reports.
CommandLine readCommandLine(const QStringList &arguments, const QString &version);

// Prints the reply where it belongs and returns its exit status.
int printReply(const CommandLineReply &reply);
