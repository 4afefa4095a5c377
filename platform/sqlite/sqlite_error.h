#pragma once

#include <QString>
#include <stdexcept>

namespace sqlite {

// A failed SQLite call: the library's message and result code.
class Error : public std::runtime_error {
public:
    Error(int code, const QString &message)
        : std::runtime_error(QStringLiteral("%1 (SQLite code %2)").arg(message).arg(code).toStdString()), _code(code)
    {
    }

    int code() const { return _code; }

private:
    int _code;
};

}  // namespace sqlite
