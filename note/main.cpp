// plimsor: one note for one new article. The main program starts a process per
// article with five values: blog name, article title, article link, blog id
// and account. --help and --version are answered only as the one argument, so
// that a blog or an article of that name still gets its note.

#include "common/base/diagnostics.h"
#include "note/exitwhenshown.h"
#include "note/form2.h"
#include "note/notearguments.h"
#include "note/notetexts.h"
#include "note/quietwait.h"
#include "platform/desktop.h"
#include "statefiles/recentarticles.h"

#include <QApplication>

#include <cstdio>
#include <optional>

namespace {

// The values are taken before Qt sees the command line and Qt is given only the
// program's name: a feed title such as "-style" or "-reverse" is a title, not an
// option for Qt to act on and remove (which would also shift the values after
// it). Qt's platform options still work through its environment variables.
QStringList noteValuesFrom(int argc, char **argv)
{
    QStringList values;
    for (int i = 1; i < argc; ++i)
        values.append(QString::fromLocal8Bit(argv[i]));
    return values;
}

// The answer to a lone --help or --version; nullopt for a note's values.
std::optional<QString> commandLineAnswer(const QStringList &values)
{
    if (values.size() != 1)
        return std::nullopt;
    if (values.constFirst() == QLatin1String("--help"))
        return NoteCommandLineText::help;
    if (values.constFirst() == QLatin1String("--version"))
        return NoteCommandLineText::versionLine.arg(QStringLiteral(CORVANE_VERSION));
    return std::nullopt;
}

// Tells the list of recent articles, which corvane's window reaches from its
// tray, what became of this note: a note that gave way is found there.
void recordOutcome(const NoteArguments &arguments, NoteOutcome outcome)
{
    RecentArticles().record({ .blogName = arguments.blogName,
        .title = arguments.articleTitle,
        .link = arguments.articleLink,
        .id = arguments.id,
        .outcome = outcome });
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList values = noteValuesFrom(argc, argv);
    // Answered before Qt looks for a display.
    if (const std::optional<QString> answer = commandLineAnswer(values)) {
        const QByteArray bytes = answer->toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The note's place at the lower right and its staying on top need a
    // platform that lets a program place its windows: a layer surface where
    // the compositor offers them, else X11 (XWayland) where it is there.
    if (!platform::chooseLayerSurfaceForNote())
        platform::preferX11UnderWayland();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    const NoteArguments arguments = noteArgumentsFrom(values);
    TForm2 Form2(arguments);
    showWhenDesktopAllows(&Form2,
        { .shown =
                [&Form2, &arguments] {
                    recordOutcome(arguments, NoteOutcome::Shown);
                    exitWhenShownIfAsked(Form2.windowHandle());
                },
            .gaveWay =
                [&arguments](int laterNotes) {
                    recordOutcome(arguments, NoteOutcome::GaveWay);
                    // The list of recent articles keeps it for the user; this
                    // line says, to whoever reads the log, which note went
                    // unseen.
                    qCInfo(notesLog).noquote() << logLine(
                        QStringLiteral("Note not shown: it gave way to %1 later notes while the "
                                       "desktop wanted quiet: %2: %3 <%4>")
                            .arg(laterNotes)
                            .arg(arguments.blogName, arguments.articleTitle, arguments.articleLink));
                    QCoreApplication::exit(0);
                } });
    return app.exec();
}
