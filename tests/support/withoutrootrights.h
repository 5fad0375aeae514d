#pragma once

// Runs a stretch of a test without root's rights. Permissions do not stop
// root, so a test that needs a refusal drops to the user "nobody" for the
// life of the object: the real user as well as the effective one, since some
// checks ask with the real user's rights (access()). Root stays the saved
// user, so the way back is open. A test not run as root has nothing to drop.

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

class WithoutRootRights {
public:
    // `reachableFolder`, when given, is opened to everyone first, so that the
    // unprivileged user can still reach the files the test made in it.
    explicit WithoutRootRights(const QString &reachableFolder = QString())
    {
        if (::geteuid() != 0) {
            m_active = true;
            return;
        }
        if (!reachableFolder.isEmpty())
            ::chmod(QFile::encodeName(reachableFolder).constData(), 0755);
        m_dropped = ::setresuid(nobody, nobody, 0) == 0;
        m_active = m_dropped;
    }
    ~WithoutRootRights()
    {
        if (m_dropped && ::setresuid(0, 0, 0) != 0)
            qFatal("cannot return to root");
    }
    WithoutRootRights(const WithoutRootRights &) = delete;
    WithoutRootRights &operator=(const WithoutRootRights &) = delete;

    // False when root's rights could not be dropped: a refusal cannot be shown.
    bool isActive() const { return m_active; }

private:
    static constexpr uid_t nobody = 65534;
    bool m_dropped = false;
    bool m_active = false;
};
