/*
 * Every read first calls checkReadable, which throws PreferencesError when QSettings reports a
 * format error for the file. Every write changes the QSettings object and then calls flush, which
 * syncs to disk and throws when the status afterwards is not NoError. Booleans are stored as the
 * texts kTrue and kFalse, and only those exact texts read back as bools. All instances share no
 * state; shared() gives one function-local instance for the whole process.
 */
#include "platform/settings_preferences.h"

#include "platform/app_version.h"

namespace platform {

namespace {
// Values are written as text so that a bool and a string never blur in the INI file.
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");
}  // namespace

SettingsPreferences::SettingsPreferences()
    : _settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, AppVersion::companyName(),
                                             AppVersion::productName()))
{
}

SettingsPreferences::SettingsPreferences(const QString &filePath)
    : _settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

Preferences &SettingsPreferences::shared()
{
    // Built on the first call. Every later call returns this same object, so all callers go
    // through one QSettings.
    static SettingsPreferences store;
    return store;
}

QString SettingsPreferences::filePath() const { return _settings->fileName(); }

void SettingsPreferences::checkReadable() const
{
    // Only FormatError is checked here, so a read from a file that has not been created yet simply
    // finds no keys.
    if (_settings->status() == QSettings::FormatError)
        throw PreferencesError("preferences file is unreadable: " + _settings->fileName().toStdString());
}

bool SettingsPreferences::contains(const QString &key) const
{
    checkReadable();
    return _settings->contains(key);
}

std::optional<QString> SettingsPreferences::string(const QString &key) const
{
    checkReadable();
    // A missing key gives an invalid QVariant and so nullopt. Any stored value reads as its text
    // form.
    const QVariant value = _settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> SettingsPreferences::boolean(const QString &key) const
{
    checkReadable();
    const QVariant value = _settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    // Any text other than the two constants gives nullopt rather than a guess; "1", "yes" and
    // "True" all do.
    const QString text = value.toString();
    if (text == kTrue)
        return true;
    if (text == kFalse)
        return false;
    return std::nullopt;
}

void SettingsPreferences::setString(const QString &key, const QString &value)
{
    _settings->setValue(key, value);
    flush();
}

void SettingsPreferences::setBool(const QString &key, bool value)
{
    _settings->setValue(key, value ? kTrue : kFalse);
    flush();
}

void SettingsPreferences::remove(const QString &key)
{
    _settings->remove(key);
    flush();
}

void SettingsPreferences::flush()
{
    // sync writes pending changes and rereads the file, and status() then reports whether that
    // worked. This lets each setter throw at once, and the change stays in memory.
    _settings->sync();
    if (_settings->status() != QSettings::NoError)
        throw PreferencesError("preferences could not be written: " + _settings->fileName().toStdString());
}

}  // namespace platform
