/*
 * Redirects the process's standard output descriptor into an unlinked temporary file for the
 * object's lifetime, restores it on destruction and reads the file back on demand.
 */
#include "tests/support/captured_output.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

CapturedOutput::CapturedOutput()
{
    // Flushing before dup2 keeps earlier buffered output on the real standard output.
    std::fflush(stdout);
    QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/captured-output.XXXXXX"));
    _file = ::mkstemp(name.data());
    if (_file < 0)
        throw std::runtime_error("cannot make a file for the captured output");
    ::unlink(name.constData());
    // The file is already unlinked, so it lives only through _file and vanishes once closed; the
    // saved copy lets the destructor restore standard output.
    _savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(_file, STDOUT_FILENO);
}

CapturedOutput::~CapturedOutput()
{
    std::fflush(stdout);
    ::dup2(_savedStdout, STDOUT_FILENO);
    ::close(_savedStdout);
    if (QTest::currentTestFailed())
        std::fprintf(stderr, "%s", qPrintable(text()));
    ::close(_file);
}

QString CapturedOutput::text() const
{
    std::fflush(stdout);
    QByteArray bytes;
    char buffer[4096];
    ssize_t got;
    off_t offset = 0;
    while ((got = ::pread(_file, buffer, sizeof(buffer), offset)) > 0) {
        bytes.append(buffer, got);
        offset += got;
    }
    return QString::fromUtf8(bytes);
}

}  // namespace testing_support
