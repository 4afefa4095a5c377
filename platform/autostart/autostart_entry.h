#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace platform {

// Reading, writing or removing the autostart entry failed; the text is the system's.
class AutostartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Start with the desktop session: an XDG autostart entry "<name>.desktop" in $XDG_CONFIG_HOME/autostart
// (~/.config/autostart by default) that runs the program at the given path.
class AutostartEntry : public QObject {
    Q_OBJECT
public:
    explicit AutostartEntry(QObject *parent = nullptr);

    // The entry's name and the program it starts; the other operations need both.
    void setup(const QString &appName, const QString &programPath);

    QString appName() const { return _appName; }
    QString programPath() const { return _programPath; }
    QString entryFilePath() const;

    // True only when the entry is an application entry that runs exactly this program.
    bool isEnabled() const;
    // Writes the entry, replacing whatever entry of that name was there.
    void enable();
    // Removes the entry when it runs this program; an entry for another program stays.
    void disable();

private:
    void checkSetUp() const;

    QString _appName;
    QString _programPath;
};

// The desktop-entry text of an Exec key that runs program with no arguments, and the reverse: the arguments
// of an Exec value, or nothing when it is malformed.
QString desktopEntryExec(const QString &program);
std::optional<QStringList> parseDesktopEntryExec(const QString &execValue);

}  // namespace platform
