#pragma once

// The one failure type of both programs: a message meant for the user, kept
// as the text it will be shown as. The state files, the XML reader, the
// settings save and the worker each throw their own kind of it, so a handler
// that only shows the message catches them all at once.

#include <QByteArray>
#include <QString>

#include <exception>

class ProgramError : public std::exception {
public:
    explicit ProgramError(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The text to show for any exception: a ProgramError's own message, otherwise
// what the library says of itself.
QString messageOf(const std::exception &error);
