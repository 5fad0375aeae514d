/*
 * Parses the arguments into start options or a reply to print, then prints a reply to stdout or
 * stderr and gives its exit status; each argument must be a known option, and help, version or an
 * error ends parsing at once.
 */
#include "main/ui/commandline.h"

#include "main/ui/formtexts.h"
#include "main/ui/peruserfolder.h"

#include <cstdio>

namespace {

CommandLineReply usageError(const QString &problem)
{
    // The error reply is the problem, then the usage text and a pointer to help, sent to standard
    // error with exit status 2.
    return { CommandLineText::errorPrefix + problem + QLatin1Char('\n') + CommandLineText::usage
            + CommandLineText::seeHelp,
        true, usageExitStatus };
}

} // namespace

CommandLine readCommandLine(const QStringList &arguments, const QString &version)
{
    StartOptions options;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        // Refuses any argument after "--", any without a leading dash, and a lone dash, so
        // "corvane -- x" fails on x while a trailing "--" alone is accepted.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            return usageError(CommandLineText::unexpectedArgument.arg(argument));
        if (argument == QLatin1String("--"))
            optionsEnded = true;
        else if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return CommandLineReply { CommandLineText::usage + CommandLineText::help, false, 0 };
        else if (argument == QLatin1String("--version"))
            return CommandLineReply { CommandLineText::versionLine.arg(version), false, 0 };
        else if (argument == perUserFolderOption)
            options.perUserFolder = true;
        else if (argument == startNowOption)
            options.startNow = true;
        else
            return usageError(CommandLineText::unknownOption.arg(argument));
    }
    return options;
}

int printReply(const CommandLineReply &reply)
{
    const QByteArray bytes = reply.text.toUtf8();
    std::FILE *stream = reply.toStandardError ? stderr : stdout;
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // A help text that could not be written (a full disk, a closed pipe) is a failure.
    if (std::fflush(stream) != 0 && reply.exitStatus == 0)
        return 1;
    return reply.exitStatus;
}
