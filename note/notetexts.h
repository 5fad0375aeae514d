#pragma once

// Every fixed text of the note program: what the window shows and the names
// of the files in the working directory that change it.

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
