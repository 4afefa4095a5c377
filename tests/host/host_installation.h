#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

// A copy of the host program in a folder of its own, with a data/ folder beside it that holds the
// platform libraries of the build and the application library a test chooses, and a private runtime
// folder for its single-instance lock and activation channel. Processes started from it are killed when
// the installation goes.
class HostInstallation {
public:
    enum class AppLibrary { Fake, Missing, NotALibrary, WithoutEntry };

    explicit HostInstallation(AppLibrary appLibrary = AppLibrary::Fake);
    ~HostInstallation();

    bool isValid() const { return _valid; }
    QString folder() const;
    QString runtimeFolder() const;
    QString configFolder() const;
    QString lockFile() const;
    QString activationChannel() const;

    // Starts the host with these arguments; extra variables are added to its environment.
    QProcess *start(const QStringList &arguments = {}, const QProcessEnvironment &extra = {},
                    const QString &workingFolder = {});
    // Starts the host through the shell with raw argument bytes (any bytes but NUL).
    QProcess *startWithRawArguments(const QList<QByteArray> &arguments);

    // What the application library recorded, in order; of one process and one kind.
    QList<QJsonObject> events() const;
    QList<QJsonObject> events(qint64 pid, const QString &kind = {}) const;
    bool hasEvent(qint64 pid, const QString &kind) const { return !events(pid, kind).isEmpty(); }
    // Whether the process recorded a kind with this value after the first `after` events of the file.
    bool hasEventAfter(qsizetype after, qint64 pid, const QString &kind, bool value) const;

private:
    QProcessEnvironment environment(const QProcessEnvironment &extra) const;
    QProcess *launch(const QString &program, const QStringList &arguments, const QProcessEnvironment &extra,
                     const QString &workingFolder);

    QTemporaryDir _dir;
    bool _valid = false;
    std::vector<std::unique_ptr<QProcess>> _processes;
};

// The tests that start the host need an X display (tools/with-test-services.sh provides one).
bool hasDisplay();
