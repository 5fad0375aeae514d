// corvane: the main program. One window; closing it ends the program at once,
// without saving and without asking.
//
// With --per-user-folder (how the desktop's menu starts it) the program works
// in a folder of the user's own, prepared on first use; otherwise in the
// current folder. With --start (how the session starts it at login) Start is
// pressed once the window is up. A start in a folder where corvane runs
// already hands over to that one and ends (main/ui/folderhandover.h).

#include "common/base/overloaded.h"
#include "main/ui/autostart.h"
#include "main/ui/commandline.h"
#include "main/ui/folderhandover.h"
#include "main/ui/form1.h"
#include "main/ui/idlememory.h"
#include "main/ui/peruserfolder.h"
#include "main/ui/programicon.h"
#include "main/ui/startup.h"
#include "main/ui/writerleftovers.h"

#include <QApplication>

#include <optional>
#include <variant>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Answered before Qt looks for a display. Qt is given only the program's
    // name: its own options would pass this reading as unknown, and its
    // platform settings still work through its environment variables.
    const CommandLine commandLine = readCommandLine(arguments, QStringLiteral(CORVANE_VERSION));
    std::optional<StartOptions> started;
    int replied = 0;
    std::visit(overloaded {
                   [&](const StartOptions &options) { started = options; },
                   [&](const CommandLineReply &reply) { replied = printReply(reply); },
               },
        commandLine);
    if (!started)
        return replied;
    const StartOptions options = *started;

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QGuiApplication::setDesktopFileName(programDesktopId());
    QApplication::setWindowIcon(programIcon());

    if (options.perUserFolder && !enterPerUserFolder())
        return 1;
    // Before anything in the folder is touched: the scratch file that looks
    // left over may be one the running copy is writing.
    FolderStart folderStart = claimFolderOrHandOver(options.startNow);
    if (const auto *handedOver = std::get_if<StartHandedOver>(&folderStart))
        return handedOver->exitStatus;
    // Held until the window and its worker are gone.
    const FolderHeld held = std::get<FolderHeld>(std::move(folderStart));

    HandoverListener handover(held.socketPath);

    // What a writer killed in an earlier run left beside its file.
    removeWriterLeftovers();

    TForm1 Form1;
    if (options.perUserFolder)
        Form1.explainMissingAccount();
    handover.attach(Form1);
    showAtStart(Form1, options.startNow);
    returnMemoryWhenWindowSettles(&Form1);
    const int status = QApplication::exec();
    handover.stopListening();
    return status;
}
