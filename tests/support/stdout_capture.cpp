/*
 * Redirects file descriptor 1 into a temporary file for the object's life: the constructor swaps
 * the descriptor, text() rereads the file by name, and restore() puts the saved descriptor back.
 */
#include "tests/support/stdout_capture.h"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

StdoutCapture::StdoutCapture()
{
    if (!m_file.open())
        throw std::runtime_error("cannot create the capture file");
    // Flushes stdio first, so output buffered before the capture still reaches the real standard
    // output.
    std::fflush(stdout);
    m_savedFd = ::dup(STDOUT_FILENO);
    ::dup2(m_file.handle(), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() { restore(); }

void StdoutCapture::restore()
{
    // A negative saved descriptor means restore already ran, so a second call does nothing.
    if (m_savedFd < 0)
        return;
    std::fflush(stdout);
    ::dup2(m_savedFd, STDOUT_FILENO);
    ::close(m_savedFd);
    m_savedFd = -1;
}

QByteArray StdoutCapture::text()
{
    std::fflush(stdout);
    QFile reader(m_file.fileName());
    reader.open(QIODevice::ReadOnly);
    return reader.readAll();
}

}  // namespace testing_support
