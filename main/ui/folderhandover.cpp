#include "main/ui/folderhandover.h"

#include "common/base/diagnostics.h"
#include "common/base/overloaded.h"
#include "main/ui/commandline.h"
#include "main/ui/form1.h"
#include "main/ui/formtexts.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <optional>

namespace {

const QByteArray raiseRequest = "raise";
const QByteArray raiseAndStartRequest = "raise+start";
const QByteArray raisedReply = "raised";
const QByteArray startedReply = "started";
const QByteArray workingReply = "working";
const QByteArray stoppingReply = "stopping";

// A request is one short line; anything longer is not from corvane.
constexpr qint64 maxRequestBytes = 64;

// How long a later start waits before it asks again, while the running copy
// is still coming up or going away.
constexpr unsigned long retryPauseMs = 100;

// The socket of the copy that holds `folder`, in the runtime folder, which
// is the user's alone, so that no other user can reach or take its name. The
// path's hash keeps the name short and free of the folder's own characters;
// empty when there is no runtime folder.
QString handoverSocketPath(const QString &folder)
{
    const QString runtime = platform::runtimeFolder();
    if (runtime.isEmpty())
        return {};
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256);
    return runtime + QStringLiteral("/folder-") + QString::fromLatin1(hash.toHex().left(32))
        + QStringLiteral(".socket");
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return static_cast<int>(deadline.remainingTime());
}

// The running copy's answer to the request; nullopt when there is nobody to
// ask yet (or any more), or no answer came in time.
std::optional<QByteArray> askRunningCopy(
    const QString &socketPath, const QByteArray &request, const QDeadlineTimer &deadline)
{
    if (socketPath.isEmpty())
        return std::nullopt;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(remainingMs(deadline)))
        return std::nullopt;
    socket.write(request + '\n');
    socket.waitForBytesWritten(remainingMs(deadline));
    while (!socket.canReadLine() && socket.waitForReadyRead(remainingMs(deadline))) { }
    if (!socket.canReadLine())
        return std::nullopt;
    return socket.readLine().trimmed();
}

QString handedOverText(const QByteArray &reply)
{
    if (reply == startedReply)
        return CommandLineText::handedOverStarted;
    if (reply == workingReply)
        return CommandLineText::handedOverWorking;
    if (reply == stoppingReply)
        return CommandLineText::handedOverStopping;
    return CommandLineText::handedOverRaised;
}

void printWarning(const QString &text)
{
    printReply({ CommandLineText::errorPrefix + text, true, 0 });
}

} // namespace

FolderStart claimFolderOrHandOver(bool startNow)
{
    const std::variant<QString, platform::SystemFailure> here = platform::currentFolder();
    if (const auto *failure = std::get_if<platform::SystemFailure>(&here)) {
        printWarning(CommandLineText::currentFolderUnknown.arg(failure->text));
        return FolderHeld {};
    }
    const QString folder = std::get<QString>(here);
    const QString lockFile = folder + QLatin1Char('/') + folderLockFileName;
    const QString socketPath = handoverSocketPath(folder);
    const QByteArray request = startNow ? raiseAndStartRequest : raiseRequest;

    // The lock decides who runs; the socket only carries the request. A copy
    // that is still starting holds the lock before it listens, and one that
    // is closing stops listening before it lets the lock go, so both are
    // waited for until the bound.
    const QDeadlineTimer deadline(handoverBound);
    for (;;) {
        platform::FolderClaimOutcome outcome = platform::FolderClaim::take(QFile::encodeName(lockFile));
        std::optional<FolderStart> decided = std::visit(
            overloaded {
                [&](platform::FolderClaim &claim) -> std::optional<FolderStart> {
                    return FolderHeld { std::move(claim), socketPath };
                },
                [&](const platform::SystemFailure &failure) -> std::optional<FolderStart> {
                    // A folder that takes no lock file cannot be guarded; the
                    // program runs there as it always could.
                    printWarning(CommandLineText::folderNotClaimed.arg(lockFile, failure.text));
                    return FolderHeld {};
                },
                [&](platform::FolderClaimedElsewhere) -> std::optional<FolderStart> {
                    if (const std::optional<QByteArray> reply
                        = askRunningCopy(socketPath, request, deadline)) {
                        printReply({ CommandLineText::errorPrefix + handedOverText(*reply), true, 0 });
                        return StartHandedOver { 0 };
                    }
                    if (!deadline.hasExpired())
                        return std::nullopt;
                    printReply({ CommandLineText::errorPrefix
                            + CommandLineText::runningCopyUnreachable.arg(lockFile).arg(
                                std::chrono::duration_cast<std::chrono::seconds>(handoverBound).count()),
                        true, 1 });
                    return StartHandedOver { 1 };
                },
            },
            outcome);
        if (decided)
            return std::move(*decided);
        QThread::msleep(retryPauseMs);
    }
}

HandoverListener::HandoverListener(const QString &socketPath)
{
    if (socketPath.isEmpty())
        return;
    connect(&m_server, &QLocalServer::newConnection, this, &HandoverListener::takeConnections);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a copy that was killed: holding the folder's lock
    // proves that nobody listens on it any more.
    QLocalServer::removeServer(socketPath);
    if (!m_server.listen(socketPath))
        qCWarning(handoverLog).noquote() << logLine(
            QStringLiteral("cannot listen on %1: %2; a later start in this folder will not reach this one")
                .arg(socketPath, m_server.errorString()));
}

void HandoverListener::attach(TForm1 &window)
{
    m_window = &window;
    for (QLocalSocket *socket : m_server.findChildren<QLocalSocket *>())
        answer(socket);
}

void HandoverListener::stopListening()
{
    m_server.close();
    for (QLocalSocket *socket : m_server.findChildren<QLocalSocket *>())
        socket->abort();
}

void HandoverListener::takeConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
    }
}

void HandoverListener::answer(QLocalSocket *socket)
{
    // Kept until the window is there to act on it.
    if (!m_window)
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxRequestBytes)
            socket->abort();
        return;
    }
    const QByteArray request = socket->readLine(maxRequestBytes).trimmed();
    QByteArray reply;
    if (request == raiseRequest) {
        m_window->bringToFront();
        reply = raisedReply;
    } else if (request == raiseAndStartRequest) {
        m_window->bringToFront();
        switch (m_window->startIfNotWorking()) {
        case TForm1::StartRequestOutcome::Started:
            reply = startedReply;
            break;
        case TForm1::StartRequestOutcome::AlreadyWorking:
            reply = workingReply;
            break;
        case TForm1::StartRequestOutcome::StillStopping:
            reply = stoppingReply;
            break;
        }
    } else {
        socket->abort();
        return;
    }
    qCDebug(handoverLog).noquote() << QStringLiteral("a later start asked to %1; answered %2")
                                          .arg(QString::fromLatin1(request), QString::fromLatin1(reply));
    socket->write(reply + '\n');
    socket->disconnectFromServer();
}
