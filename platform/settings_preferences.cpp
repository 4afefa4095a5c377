#include "platform/settings_preferences.h"

#include "platform/app_version.h"

namespace platform {

namespace {
// Values are written as text so that a bool and a string never blur in the INI file.
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");
}  // namespace

SettingsPreferences::SettingsPreferences()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, AppVersion::companyName(),
                                             AppVersion::productName()))
{
}

SettingsPreferences::SettingsPreferences(const QString &filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

Preferences &SettingsPreferences::shared()
{
    static SettingsPreferences store;
    return store;
}

QString SettingsPreferences::filePath() const { return m_settings->fileName(); }

void SettingsPreferences::checkReadable() const
{
    if (m_settings->status() == QSettings::FormatError)
        throw PreferencesError("preferences file is unreadable: " + m_settings->fileName().toStdString());
}

bool SettingsPreferences::contains(const QString &key) const
{
    checkReadable();
    return m_settings->contains(key);
}

std::optional<QString> SettingsPreferences::string(const QString &key) const
{
    checkReadable();
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> SettingsPreferences::boolean(const QString &key) const
{
    checkReadable();
    const QVariant value = m_settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    const QString text = value.toString();
    if (text == kTrue)
        return true;
    if (text == kFalse)
        return false;
    return std::nullopt;
}

void SettingsPreferences::setString(const QString &key, const QString &value)
{
    m_settings->setValue(key, value);
    flush();
}

void SettingsPreferences::setBool(const QString &key, bool value)
{
    m_settings->setValue(key, value ? kTrue : kFalse);
    flush();
}

void SettingsPreferences::remove(const QString &key)
{
    m_settings->remove(key);
    flush();
}

void SettingsPreferences::flush()
{
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw PreferencesError("preferences could not be written: " + m_settings->fileName().toStdString());
}

}  // namespace platform
