#pragma once

// Every status line and message text of the main program, exactly as the user
// sees them.

#include <QDateTime>
#include <QString>

namespace StatusText {

// Worker cycle
inline const QString enterWorker = QStringLiteral("进入工作线程！");
inline const QString exitWorker = QStringLiteral("退出工作线程！");
inline const QString serviceUnreachable = QStringLiteral("接口无法链接。请联系管理员！");
inline const QString serviceUnreadable = QStringLiteral("接口解析出问题。请联系管理员！");
inline const QString blogPrefix = QStringLiteral("博客：");
inline const QString wordFiltered = QStringLiteral("标题过渡。被跳过！");
inline const QString languageFiltered = QStringLiteral("语言过滤。被跳过！");
inline const QString blocked = QStringLiteral("屏蔽过滤。被跳过！");
inline const QString readingFeed = QStringLiteral("提取最新文章！");
inline const QString feedDownloadFailed = QStringLiteral("订阅地址无法访问。被跳过！");
inline const QString feedParseFailed = QStringLiteral("文章解析出问题。被跳过！");
inline const QString alreadyAnnounced = QStringLiteral("访问过。跳过！");
inline const QString startingNote = QStringLiteral("开始提示！");
inline const QString pausing = QStringLiteral("开始暂停！");
// After a failed request or an unreadable answer, which keep their own lines:
// when the worker asks again. %1: the time of day.
inline const QString retryingAt = QStringLiteral("等待重试。%1 再次请求！");
// A wait ended early by the desktop's news.
inline const QString networkCameUp = QStringLiteral("网络已连接。立即重试！");
inline const QString machineWoke = QStringLiteral("系统已唤醒。网络就绪后继续！");

// Start and stop
inline const QString checkingAccount = QStringLiteral("请稍后，正在验证用户信息...");
inline const QString accountCheckUnreachable = QStringLiteral("接口出现问题，请联系管理员！");
inline const QString workerStillRunning = QStringLiteral("线程仍在运行，请稍后再执行操作！");
inline const QString workerNotStarted = QStringLiteral("工作线程无法启动，请稍后再试！");
inline const QString startCaption = QStringLiteral("开始沙发");
inline const QString stopCaption = QStringLiteral("停止沙发");

inline QString retryLine(const QDateTime &at)
{
    return retryingAt.arg(at.toString(QStringLiteral("HH:mm:ss")));
}

} // namespace StatusText
