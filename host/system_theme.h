#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <optional>

class QFileSystemWatcher;

namespace host {

// The desktop's colour-scheme preference, as GTK settings keep it for every toolkit to read
// (gtk-application-prefer-dark-theme in the user's gtk-3.0/settings.ini): true for dark, false for
// light, none when the preference is not set or cannot be read.
std::optional<bool> desktopPrefersDarkTheme();
QString desktopThemeSettingsFile();

// Gives the window's title bar the dark or light variant of the desktop's preference; without a
// preference the title bar keeps the desktop's default look.
void applySystemTheme(QWindow *window);

// Sends the window a theme-change event whenever the desktop's preference may have changed.
class SystemThemeWatcher : public QObject {
    Q_OBJECT
public:
    explicit SystemThemeWatcher(QWindow *window);
    ~SystemThemeWatcher() override;

private:
    void watchSettings();
    void settingsChanged();

    QPointer<QWindow> _window;
    QFileSystemWatcher *_watcher;
};

}  // namespace host
