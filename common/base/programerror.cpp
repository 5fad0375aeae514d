#include "common/base/programerror.h"

ProgramError::ProgramError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8())
{
}

QString messageOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const ProgramError *>(&error))
        return own->message();
    return QString::fromUtf8(error.what());
}
