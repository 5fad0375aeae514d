#pragma once

// One corvane per working folder. Two copies in one folder would take the
// same blogs in turn, announce each article twice and overwrite each other's
// state files; so the first start claims the folder, and a later start in it
// hands over to that one and ends: the running window comes to the front
// and, when the later start was given --start, presses Start unless it is
// working already. Copies in different folders (different accounts) run side
// by side.
//
// The claim is the lock file corvane.lock in the folder, held while the
// program runs and dropped by the system when it ends in any way. The
// handover goes over a local socket of the user's own, in the program's
// runtime folder, named for the folder's path; the one request is a line,
// "raise" or "raise+start", and the answer a line saying what was done.

#include "platform/core.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>
#include <variant>

class QLocalSocket;
class TForm1;

// The lock file's name in the working folder.
inline const QString folderLockFileName = QStringLiteral("corvane.lock");

// How long a later start tries to reach the running copy: long enough for one
// that is still coming up, or is ending and about to let the folder go.
constexpr std::chrono::milliseconds handoverBound { 10000 };

// This start runs: it holds the folder's claim, or the folder takes no lock
// file (a warning has said so) and holds nothing.
struct FolderHeld {
    platform::FolderClaim claim;
    QString socketPath;
};

// This start has handed over, or could not reach the copy that holds the
// folder; it ends with this status, having said why on standard error.
struct StartHandedOver {
    int exitStatus = 0;
};

using FolderStart = std::variant<FolderHeld, StartHandedOver>;

// Claims the current folder, or hands over to the copy that holds it.
FolderStart claimFolderOrHandOver(bool startNow);

// The running copy's side: answers later starts in its folder. It listens
// before the window is made, since making it can wait on an error box (a
// damaged config.xml); requests that come meanwhile are answered once the
// window is there. It stops before the window goes, so that a start that
// comes while the window closes waits for the claim instead.
class HandoverListener : public QObject {
    Q_OBJECT

public:
    explicit HandoverListener(const QString &socketPath);

    // The window that requests act on, from now on.
    void attach(TForm1 &window);
    void stopListening();

private:
    void takeConnections();
    void answer(QLocalSocket *socket);

    TForm1 *m_window = nullptr;
    QLocalServer m_server;
};
