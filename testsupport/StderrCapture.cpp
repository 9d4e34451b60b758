/*
 * Points file descriptor 2 at a file created anew at the path, keeping a duplicate of the real
 * stderr that stop puts back; written rereads the whole file on each call.
 */
#include "testsupport/StderrCapture.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quenvo::testing {

StderrCapture::StderrCapture(QString path) : m_path(std::move(path))
{
    // Output buffered before now still reaches the real stderr, not the file.
    std::fflush(stderr);
    const int file = ::open(QFile::encodeName(m_path).constData(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // If the file cannot be opened, nothing is redirected and valid() stays false.
    if (file < 0)
        return;
    m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (m_saved >= 0)
        ::dup2(file, STDERR_FILENO);
    ::close(file);
}

void StderrCapture::stop()
{
    if (m_saved < 0)
        return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    // Marks capture over, so a second stop, or the destructor after one, does nothing.
    m_saved = -1;
}

QByteArray StderrCapture::written() const
{
    std::fflush(stderr);
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList StderrCapture::lines() const
{
    return QString::fromLocal8Bit(written()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace quenvo::testing
