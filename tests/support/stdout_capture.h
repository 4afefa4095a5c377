#pragma once

#include <QByteArray>
#include <QTemporaryFile>

namespace testing_support {

// Catches what the program writes to its standard output (the debug output) while it lives.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything written so far; the capture goes on.
    QByteArray text();

private:
    void restore();

    QTemporaryFile m_file;
    int m_savedFd = -1;
};

}  // namespace testing_support
