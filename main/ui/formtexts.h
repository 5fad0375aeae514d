#pragma once

// The texts of the main window's controls and of its own messages, exactly as
// the user sees them. Status lines and the Start/Stop captions are in
// statustexts.h.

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

inline const QString saveSucceeded = QStringLiteral("保存成功啦！");

} // namespace FormText
