#pragma once

// Every fixed text of the note program: what the window shows, the names of
// the files in the working directory that change it, and what its command
// line answers.

#include <QString>

namespace NoteText {

inline const QString urlGroupTitle = QStringLiteral("网址");
inline const QString controlGroupTitle = QStringLiteral("控制");
inline const QString visitButtonText = QStringLiteral("访问");
inline const QString blockButtonText = QStringLiteral("屏蔽");
inline const QString feedbackButtonText = QStringLiteral("反馈");

// Follows the number of seconds left: "4秒后自动关闭".
inline const QString countdownSuffix = QStringLiteral("秒后自动关闭");
// In place of the countdown while it waits for the reader: the pointer is on
// the note, the note has the keyboard, or the user is away.
inline const QString countdownHeldText = QStringLiteral("倒计时暂停");

inline const QString soundFileName = QStringLiteral("sound.wav");
inline const QString stayOnTopFileName = QStringLiteral("top.txt");
inline const QString skinFileName = QStringLiteral("skin.skn");

inline const QString feedbackScript = QStringLiteral("feedback.php");

} // namespace NoteText

// --help and --version, each only as the one argument. Terminals get English.
namespace NoteCommandLineText {

inline const QString help
    = QStringLiteral("Usage: plimsor NAME TITLE LINK ID ACCOUNT\n"
                     "       plimsor --help | --version\n"
                     "\n"
                     "Shows one note at the lower right of the screen for a new article of a\n"
                     "blog: NAME is the blog's name (the note's title), TITLE and LINK the\n"
                     "article's, ID the blog's id and ACCOUNT the user's account. corvane\n"
                     "starts it; it works in the current folder.\n"
                     "\n"
                     "  --help     show this help and exit\n"
                     "  --version  show the version and exit\n"
                     "\n"
                     "See plimsor(1) for the files and the environment.\n");
// %1: the version.
inline const QString versionLine = QStringLiteral("plimsor %1\n");

} // namespace NoteCommandLineText
