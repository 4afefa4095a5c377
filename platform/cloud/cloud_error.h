#pragma once

#include <QString>
#include <stdexcept>

namespace cloud {

// A failure reported by a cloud client. The text reads like the hosted platform's errors,
// "[plugin/code] message", so that callers and logs can tell e.g. "permission-denied" apart.
class CloudError : public std::runtime_error {
public:
    CloudError(const QString &plugin, const QString &code, const QString &message)
        : std::runtime_error(QStringLiteral("[%1/%2] %3").arg(plugin, code, message).toStdString()),
          _plugin(plugin), _code(code), _message(message)
    {
    }

    const QString &plugin() const { return _plugin; }
    const QString &code() const { return _code; }
    const QString &message() const { return _message; }

private:
    QString _plugin;
    QString _code;
    QString _message;
};

inline const QString kAuthPlugin = QStringLiteral("firebase_auth");
inline const QString kDatabasePlugin = QStringLiteral("cloud_firestore");
inline const QString kFunctionsPlugin = QStringLiteral("firebase_functions");
inline const QString kCorePlugin = QStringLiteral("core");

}  // namespace cloud
