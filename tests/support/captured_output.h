#pragma once

#include <QString>

namespace testing_support {

// Catches what the program writes to its standard output (the debug log) while it lives. When the running test
// has failed, the caught text is repeated on standard error so that no test message is lost.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    // Everything written so far.
    QString text() const;

private:
    int _savedStdout = -1;
    int _file = -1;
};

}  // namespace testing_support
