/*
 * Makes a fresh temporary folder the process's working directory for the object's life, and reads
 * and writes files under it by relative name.
 */
#include "tests/support/tempworkdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

TempWorkDir::TempWorkDir() : m_previous(QDir::currentPath())
{
    // The old directory is saved first so that the destructor can return to it; an invalid folder
    // or a failed switch throws.
    if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()))
        throw std::runtime_error("cannot make a temporary working directory");
}

TempWorkDir::~TempWorkDir()
{
    QDir::setCurrent(m_previous);
}

void TempWorkDir::makeFolder(const QString &relative) const
{
    // mkpath also makes any missing parents, and it succeeds when the folder is already there.
    if (!QDir(m_dir.path()).mkpath(relative))
        throw std::runtime_error("cannot make folder " + relative.toStdString());
}

void TempWorkDir::writeFile(const QString &relative, const QByteArray &bytes) const
{
    QFile file(filePath(relative));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + relative.toStdString());
}

QByteArray TempWorkDir::readFile(const QString &relative) const
{
    QFile file(filePath(relative));
    // An absent or unreadable file reads as empty, just as an empty file does; exists() tells
    // these cases apart.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool TempWorkDir::exists(const QString &relative) const
{
    return QFileInfo::exists(filePath(relative));
}
