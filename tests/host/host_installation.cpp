/*
 * Builds a throwaway installation of the host in a short temporary folder: data, runtime and
 * config folders, a copy of the host executable, links to the build's data entries and one chosen
 * application library at data/app.so. Processes started from it get an environment that points the
 * XDG folders and FAKE_APP_EVENTS inside the installation, and they stay owned by it until its
 * destructor kills any still running. The events methods read back the JSON lines the fake
 * application appends, filtered by process id, kind or position.
 */
#include "host_installation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {
// How long the destructor waits for each killed process to end.
constexpr int kProcessEndTimeoutMs = 5000;

// A short base folder: the activation channel is a socket, whose path must stay within 107 bytes.
QString shortTempTemplate() { return QStringLiteral("/tmp/mvh-XXXXXX"); }

// Single-quotes the text for sh, turning each embedded quote into close, escaped quote, reopen:
// it's becomes 'it'\''s'.
QString shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Writes every byte as a backslash and three octal digits, so printf can rebuild any byte, even a
// newline or invalid UTF-8: 0x0A gives \012, 0xFF gives \377.
QString octalEscapes(const QByteArray &bytes)
{
    QString escaped;
    for (const char byte : bytes)
        escaped += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
    return escaped;
}
}  // namespace

bool hasDisplay() { return !qEnvironmentVariableIsEmpty("DISPLAY"); }

// Each failing step returns early, so _valid is true only when every folder, copy and link was
// made.
HostInstallation::HostInstallation(AppLibrary appLibrary) : _dir(shortTempTemplate())
{
    if (!_dir.isValid())
        return;
    const QDir root(_dir.path());
    if (!root.mkpath(QStringLiteral("data")) || !root.mkpath(QStringLiteral("runtime"))
        || !root.mkpath(QStringLiteral("config")))
        return;
    // Owner-only permissions, as the XDG base directory rules require of a runtime folder.
    QFile::setPermissions(runtimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString executable = root.filePath(QStringLiteral("quellaborne_desktop"));
    if (!QFile::copy(QStringLiteral(HOST_EXECUTABLE), executable))
        return;
    QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The build's data folder, without its application library.
    const QDir buildData(QStringLiteral(HOST_DATA_DIR));
    // Everything except app.so is linked, so the installation's app.so is only the variant chosen
    // below.
    for (const QFileInfo &entry : buildData.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry.fileName() == QLatin1String("app.so"))
            continue;
        if (!QFile::link(entry.absoluteFilePath(), root.filePath(QStringLiteral("data/") + entry.fileName())))
            return;
    }

    const QString appLibraryPath = root.filePath(QStringLiteral("data/app.so"));
    // Missing leaves no file at data/app.so at all.
    switch (appLibrary) {
    case AppLibrary::Fake:
        if (!QFile::copy(QStringLiteral(FAKE_APP_LIBRARY), appLibraryPath))
            return;
        break;
    case AppLibrary::WithoutEntry:
        if (!QFile::copy(QStringLiteral(FAKE_APP_WITHOUT_ENTRY_LIBRARY), appLibraryPath))
            return;
        break;
    case AppLibrary::NotALibrary: {
        QFile file(appLibraryPath);
        if (!file.open(QIODevice::WriteOnly) || file.write("not a shared library\n") < 0)
            return;
        break;
    }
    case AppLibrary::Missing:
        break;
    }
    _valid = true;
}

// Processes are killed here because the pointers handed out by launch die with the installation.
HostInstallation::~HostInstallation()
{
    for (const auto &process : _processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(kProcessEndTimeoutMs);
        }
    }
}

QString HostInstallation::folder() const { return _dir.path(); }
QString HostInstallation::runtimeFolder() const { return _dir.filePath(QStringLiteral("runtime")); }
QString HostInstallation::configFolder() const { return _dir.filePath(QStringLiteral("config")); }
QString HostInstallation::lockFile() const
{
    return runtimeFolder() + QStringLiteral("/MorvantisDesktop_SingleInstance_Mutex_v1");
}
QString HostInstallation::activationChannel() const
{
    return runtimeFolder() + QStringLiteral("/WM_MORVANTIS_ACTIVATE_MSG");
}

// The extra variables are inserted last, so they override both the system's values and the
// defaults set here.
QProcessEnvironment HostInstallation::environment(const QProcessEnvironment &extra) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder());
    environment.insert(QStringLiteral("FAKE_APP_EVENTS"), _dir.filePath(QStringLiteral("events.jsonl")));
    for (const QString &name : extra.keys())
        environment.insert(name, extra.value(name));
    return environment;
}

// The process is kept in _processes, so the returned pointer stays valid until the installation is
// destroyed; an empty working folder means the system temp folder.
QProcess *HostInstallation::launch(const QString &program, const QStringList &arguments,
                                   const QProcessEnvironment &extra, const QString &workingFolder)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment(extra));
    process->setWorkingDirectory(workingFolder.isEmpty() ? QDir::tempPath() : workingFolder);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
    process->waitForStarted();
    _processes.push_back(std::move(process));
    return _processes.back().get();
}

QProcess *HostInstallation::start(const QStringList &arguments, const QProcessEnvironment &extra,
                                  const QString &workingFolder)
{
    return launch(_dir.filePath(QStringLiteral("quellaborne_desktop")), arguments, extra, workingFolder);
}

// Runs the host through sh so that each argument can hold arbitrary bytes: the argument A becomes
// "$(printf '\101')". exec makes the shell become the host, so the process's pid is the host's pid
// that its events carry.
QProcess *HostInstallation::startWithRawArguments(const QList<QByteArray> &arguments)
{
    QString script = QStringLiteral("exec ") + shellQuote(_dir.filePath(QStringLiteral("quellaborne_desktop")));
    for (const QByteArray &argument : arguments)
        script += QStringLiteral(" \"$(printf '%1')\"").arg(octalEscapes(argument));
    return launch(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, {}, {});
}

// Each non-empty line gives one object; an unreadable file gives an empty list, and a line that is
// not a JSON object gives an empty object.
QList<QJsonObject> HostInstallation::events() const
{
    QFile file(_dir.filePath(QStringLiteral("events.jsonl")));
    QList<QJsonObject> result;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

// An empty kind matches every event of that pid.
QList<QJsonObject> HostInstallation::events(qint64 pid, const QString &kind) const
{
    QList<QJsonObject> result;
    for (const QJsonObject &event : events()) {
        if (event.value(QStringLiteral("pid")).toInteger() == pid
            && (kind.isEmpty() || event.value(QStringLiteral("event")).toString() == kind))
            result.append(event);
    }
    return result;
}

// after is an index into the full list, so a caller can take events().size() before acting and
// then look only at newer events; a missing value reads as false.
bool HostInstallation::hasEventAfter(qsizetype after, qint64 pid, const QString &kind, bool value) const
{
    const QList<QJsonObject> all = events();
    for (qsizetype i = after; i < all.size(); ++i) {
        const QJsonObject &event = all[i];
        if (event.value(QStringLiteral("pid")).toInteger() == pid
            && event.value(QStringLiteral("event")).toString() == kind
            && event.value(QStringLiteral("value")).toBool() == value)
            return true;
    }
    return false;
}
