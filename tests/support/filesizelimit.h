#pragma once

// Lowers the process's file size limit for the life of the object, with
// SIGXFSZ ignored meanwhile, so that a write past the limit fails with EFBIG
// instead of ending the process; puts both back afterwards. Only the soft
// limit moves, which any user may raise again up to the hard one. The limit
// holds for every thread and every regular file the process writes, so the
// object should live only around the write under test.

#include <sys/resource.h>

#include <algorithm>
#include <csignal>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore { };
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        m_signalIgnored = ::sigaction(SIGXFSZ, &ignore, &m_previousAction) == 0;
        if (!m_signalIgnored || ::getrlimit(RLIMIT_FSIZE, &m_previousLimit) != 0)
            return;
        rlimit lower = m_previousLimit;
        lower.rlim_cur = std::min(bytes, m_previousLimit.rlim_cur);
        m_limited = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_limited)
            ::setrlimit(RLIMIT_FSIZE, &m_previousLimit);
        if (m_signalIgnored)
            ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return m_limited; }

private:
    struct sigaction m_previousAction { };
    rlimit m_previousLimit {};
    bool m_signalIgnored = false;
    bool m_limited = false;
};
