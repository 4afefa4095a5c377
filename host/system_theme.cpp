/*
 * Reads the GTK dark-theme preference from settings.ini in the user's config folder and sets the
 * window's X11 theme variant from it. SystemThemeWatcher watches that file and its folder, or the
 * config folder when the gtk-3.0 folder is missing, and on any change renews the watch and posts a
 * ThemeChange event to its window, which NativeWindow's handler answers with applySystemTheme.
 */
#include "host/system_theme.h"

#include "host/x11_window_properties.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStandardPaths>

namespace host {

namespace {
constexpr char kSettingsFolder[] = "gtk-3.0";
constexpr char kSettingsFileName[] = "settings.ini";
constexpr char kPreferDarkKey[] = "Settings/gtk-application-prefer-dark-theme";

QString configFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }
}  // namespace

QString desktopThemeSettingsFile()
{
    return configFolder() + QLatin1Char('/') + QLatin1String(kSettingsFolder) + QLatin1Char('/')
           + QLatin1String(kSettingsFileName);
}

std::optional<bool> desktopPrefersDarkTheme()
{
    const QString file = desktopThemeSettingsFile();
    if (!QFileInfo::exists(file))
        return std::nullopt;
    const QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    // Normalised before comparing: " True " becomes "true" and means dark; a missing key reads as
    // empty and, like any other word, gives no preference.
    const QString value = settings.value(QLatin1String(kPreferDarkKey)).toString().trimmed().toLower();
    if (value == QLatin1String("1") || value == QLatin1String("true"))
        return true;
    if (value == QLatin1String("0") || value == QLatin1String("false"))
        return false;
    return std::nullopt;
}

void applySystemTheme(QWindow *window)
{
    const std::optional<bool> dark = desktopPrefersDarkTheme();
    // Without a preference the property already on the window is left as it is.
    if (!window || !dark)
        return;
    setX11ThemeVariant(window, *dark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light"));
}

SystemThemeWatcher::SystemThemeWatcher(QWindow *window)
    : _window(window), _watcher(new QFileSystemWatcher(this))
{
    connect(_watcher, &QFileSystemWatcher::fileChanged, this, &SystemThemeWatcher::settingsChanged);
    connect(_watcher, &QFileSystemWatcher::directoryChanged, this, &SystemThemeWatcher::settingsChanged);
    watchSettings();
}

SystemThemeWatcher::~SystemThemeWatcher() = default;

// Editors and settings daemons replace the file rather than write it in place, so the folders are watched
// too and the watch is renewed after every change.
void SystemThemeWatcher::watchSettings()
{
    const QString file = desktopThemeSettingsFile();
    const QString folder = QFileInfo(file).path();
    QStringList wanted;
    if (QFileInfo::exists(file))
        wanted << file;
    // When gtk-3.0 is missing, the config folder is watched so its creation is noticed; the file
    // itself joins the watch on a later renewal, once it exists.
    if (QFileInfo::exists(folder))
        wanted << folder;
    else if (QFileInfo::exists(configFolder()))
        wanted << configFolder();

    // The watch is adjusted by difference: stale paths are removed and only new ones added, so no
    // path is added twice.
    const QStringList watched = _watcher->files() + _watcher->directories();
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            _watcher->removePath(path);
    }
    for (const QString &path : wanted) {
        if (!watched.contains(path))
            _watcher->addPath(path);
    }
}

void SystemThemeWatcher::settingsChanged()
{
    watchSettings();
    // Posted, not sent, so the theme is reapplied from the event loop; the QPointer is null once
    // the window is gone.
    if (_window)
        QCoreApplication::postEvent(_window, new QEvent(QEvent::ThemeChange));
}

}  // namespace host
