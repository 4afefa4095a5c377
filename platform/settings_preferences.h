#pragma once

#include "platform/preferences.h"

#include <QSettings>
#include <memory>

namespace platform {

// Preferences kept in a per-user INI file through QSettings. Writes are flushed at once so that a
// failing disk is reported to the writer, not lost.
class SettingsPreferences final : public Preferences {
public:
    // The user's store, named after the program's version information.
    SettingsPreferences();
    // A store in the given file (tests, tools).
    explicit SettingsPreferences(const QString &filePath);

    // The process-wide store that the services share.
    static Preferences &shared();

    QString filePath() const;

    bool contains(const QString &key) const override;
    std::optional<QString> string(const QString &key) const override;
    std::optional<bool> boolean(const QString &key) const override;

    void setString(const QString &key, const QString &value) override;
    void setBool(const QString &key, bool value) override;
    void remove(const QString &key) override;

private:
    void checkReadable() const;
    void flush();

    std::unique_ptr<QSettings> _settings;
};

}  // namespace platform
