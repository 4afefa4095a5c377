#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

namespace platform {

// A failure of the preferences store (unreadable or unwritable file).
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user key-value preferences store. Every operation may throw PreferencesError.
class Preferences {
public:
    virtual ~Preferences() = default;

    virtual bool contains(const QString &key) const = 0;
    virtual std::optional<QString> string(const QString &key) const = 0;
    virtual std::optional<bool> boolean(const QString &key) const = 0;

    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void setBool(const QString &key, bool value) = 0;
    virtual void remove(const QString &key) = 0;
};

}  // namespace platform
