#pragma once

// The texts of the main window's controls and of its own messages, exactly as
// the user sees them, and what the program answers on its command line.
// Status lines and the Start/Stop captions are in statustexts.h.

#include <QString>

namespace FormText {

inline const QString windowCaption = QStringLiteral("Tessaly");

inline const QString settingsGroup = QStringLiteral("配置");
inline const QString filterListLabel = QStringLiteral("过滤词列表(一行一个)：");
inline const QString dataRequestLabel = QStringLiteral("数据请求：");
inline const QString autoClose = QStringLiteral("自动关闭");
inline const QString closeIntervalLabel = QStringLiteral("关闭间隔(秒)");
inline const QString autoVisit = QStringLiteral("自动访问");
inline const QString requestIntervalLabel = QStringLiteral("请求间隔(分)");
inline const QString languageGroup = QStringLiteral("语言限制");
inline const QString languageBoth = QStringLiteral("两者");
inline const QString languageChinese = QStringLiteral("中文");
inline const QString languageEnglish = QStringLiteral("英文");

inline const QString aboutGroup = QStringLiteral("关于");
inline const QString version = QStringLiteral("Version：1.0");
inline const QString author = QStringLiteral("Author：林乔");
inline const QString homePageLabel = QStringLiteral("官方：");
inline const QString homePageAddress = QStringLiteral("http://tessaly.com");
inline const QString instructionsLabel = QStringLiteral("使用说明：");
inline const QString instructionsLink = QStringLiteral("使用说明");
inline const QString instructionsAddress = QStringLiteral("http://tessaly.com/corvane/help.html");

inline const QString statusGroup = QStringLiteral("状态");
inline const QString controlGroup = QStringLiteral("控制");
inline const QString saveButton = QStringLiteral("保存配置");

// Screen readers' names for the arrow buttons of the interval boxes.
inline const QString stepUpButton = QStringLiteral("增加");
inline const QString stepDownButton = QStringLiteral("减少");

// The notification icon's menu.
inline const QString trayRestore = QStringLiteral("还原窗口");
inline const QString trayQuit = QStringLiteral("退出");
inline const QString trayStartAtLogin = QStringLiteral("登录时启动");
// Its list of the articles announced lately, and what became of each note.
inline const QString trayRecentArticles = QStringLiteral("最近的文章");
inline const QString trayNoRecentArticles = QStringLiteral("（暂无）");
inline const QString recentNoteShown = QStringLiteral("（已显示）");
inline const QString recentNoteGaveWay = QStringLiteral("（未显示：免打扰时让位）");
inline const QString recentNoteNotStarted = QStringLiteral("（未能显示）");
// The day of an article announced before today, before its time.
inline const QString recentDayFormat = QStringLiteral("M月d日");

// The notification icon's tooltip: how the work stands. %1: a time.
inline const QString trayWorking = QStringLiteral("正在工作");
inline const QString trayPausing = QStringLiteral("暂停中，%1 继续");
inline const QString trayWaitingToRetry = QStringLiteral("接口无法链接，%1 再次请求");
inline const QString trayStopped = QStringLiteral("已停止");
// %1: the service's own words.
inline const QString trayStoppedByService = QStringLiteral("已停止：%1");
// The desktop's notification when the work stops and needs the user.
// %1: the service's own words.
inline const QString trayServiceStoppedWork = QStringLiteral("工作线程已退出：%1");
inline const QString trayAccountRefused = QStringLiteral("用户验证未通过：%1");

// The autostart entry that trayStartAtLogin writes.
inline const QString autostartName = QStringLiteral("Corvane");
inline const QString autostartComment
    = QStringLiteral("Watches the service's blogs from the start of the session");

inline const QString saveSucceeded = QStringLiteral("保存成功啦！");

} // namespace FormText

// What the command line answers. Terminals get English, as the options are.
namespace CommandLineText {

inline const QString usage = QStringLiteral("Usage: corvane [--per-user-folder] [--start]\n"
                                            "       corvane --help | --version\n");
inline const QString help
    = QStringLiteral("\n"
                     "Watches the service's blogs and announces each new article in a note\n"
                     "(plimsor) at the lower right of the screen. Works in the current folder.\n"
                     "Started where a corvane runs already, it brings that one's window to the\n"
                     "front (with --start, presses Start there too) and exits.\n"
                     "\n"
                     "Options:\n"
                     "  --per-user-folder  work in $XDG_DATA_HOME/corvane (~/.local/share/corvane),\n"
                     "                     making what is missing there, instead of the current folder\n"
                     "  --start            press 开始沙发 (Start) once the window is up; with a\n"
                     "                     notification area the window starts hidden behind its icon\n"
                     "  -h, --help         show this help and exit\n"
                     "  --version          show the version and exit\n"
                     "\n"
                     "See corvane(1) for the files and the environment.\n");
// %1: the version.
inline const QString versionLine = QStringLiteral("corvane %1\n");
inline const QString errorPrefix = QStringLiteral("corvane: ");
// %1: the argument as given.
inline const QString unknownOption = QStringLiteral("unknown option '%1'");
inline const QString unexpectedArgument = QStringLiteral("unexpected argument '%1'");
inline const QString seeHelp = QStringLiteral("Try 'corvane --help' for more information.\n");

// A later start in a folder that a running corvane holds, after handing over.
inline const QString handedOverRaised
    = QStringLiteral("already running in this folder; brought its window to the front\n");
inline const QString handedOverStarted
    = QStringLiteral("already running in this folder; brought its window to the front and pressed Start\n");
inline const QString handedOverWorking
    = QStringLiteral("already running and working in this folder; brought its window to the front\n");
inline const QString handedOverStopping = QStringLiteral(
    "already running in this folder; brought its window to the front, but did not press Start: "
    "it is still stopping\n");
// %1: the lock file; %2: the bound in seconds.
inline const QString runningCopyUnreachable
    = QStringLiteral("another corvane holds this folder (%1) but did not answer within %2 seconds; "
                     "not starting a second one\n");
// %1: the lock file; %2: the system's reason.
inline const QString folderNotClaimed
    = QStringLiteral("warning: cannot lock %1: %2; another corvane started in this folder will not "
                     "be stopped\n");
// %1: the system's reason.
inline const QString currentFolderUnknown
    = QStringLiteral("warning: cannot tell the current folder: %1; another corvane started in it "
                     "will not be stopped\n");

} // namespace CommandLineText
