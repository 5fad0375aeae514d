// A descriptor with a lock on it, on a POSIX system: closing it is what lets
// the lock go.

#include "platform/core.h"

#include <unistd.h>

#include <utility>

namespace platform {

LockedDescriptor::~LockedDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

LockedDescriptor::LockedDescriptor(LockedDescriptor &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

LockedDescriptor &LockedDescriptor::operator=(LockedDescriptor &&other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

} // namespace platform
