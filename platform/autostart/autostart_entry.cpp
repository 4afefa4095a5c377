/*
 * Manages one XDG autostart desktop entry for one program. enable writes the file with Type,
 * Version, Name, Exec and Terminal keys. isEnabled reads the file back and accepts it only when
 * its Exec value parses to exactly the configured program path. disable deletes the file only when
 * isEnabled agrees. Exec is encoded in two layers, argument quoting and then string-value
 * escaping, and decoding undoes them in reverse order: readEntryKeys unescapes, then
 * parseDesktopEntryExec unquotes and turns "%%" into "%". setup must supply both a name and a path
 * before any file operation, or AutostartError is thrown.
 */
#include "platform/autostart/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {
const QString kEntryGroup = QStringLiteral("[Desktop Entry]");
// Characters that must carry a backslash inside a quoted Exec argument.
const QString kQuotedArgumentEscapes = QStringLiteral("\"`$\\");

QString autostartFolder()
{
    // Only an absolute XDG_CONFIG_HOME counts; anything else falls back to the default.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = QDir::isAbsolutePath(configHome) ? configHome : QDir::homePath() + QStringLiteral("/.config");
    // cleanPath removes doubled separators, so an XDG_CONFIG_HOME of "/cfg/" gives
    // "/cfg/autostart" rather than "/cfg//autostart".
    return QDir::cleanPath(base + QStringLiteral("/autostart"));
}

// The escapes of a desktop-entry string value.
QString escapeStringValue(const QString &text)
{
    // Only backslash, newline, tab and carriage return are escaped; spaces are written as they
    // are, although the reader also accepts "\s".
    QString result;
    for (const QChar c : text) {
        if (c == u'\\')
            result += QStringLiteral("\\\\");
        else if (c == u'\n')
            result += QStringLiteral("\\n");
        else if (c == u'\t')
            result += QStringLiteral("\\t");
        else if (c == u'\r')
            result += QStringLiteral("\\r");
        else
            result += c;
    }
    return result;
}

QString unescapeStringValue(const QString &text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A lone backslash at the very end is kept as it is rather than being dropped.
        if (c != u'\\' || i + 1 == text.size()) {
            result += c;
            continue;
        }
        const QChar next = text[++i];
        switch (next.unicode()) {
        case u's': result += u' '; break;
        case u'n': result += u'\n'; break;
        case u't': result += u'\t'; break;
        case u'r': result += u'\r'; break;
        case u'\\': result += u'\\'; break;
        // An unknown escape keeps both characters, so "\$" and "\"" inside a quoted Exec argument
        // reach parseDesktopEntryExec intact, e.g. "a\$b" stays "a\$b" here.
        default: result += c; result += next; break;
        }
    }
    return result;
}

// Only "%%" is collapsed; other field codes such as "%f" stay as literal text, so an entry using
// them never matches a plain program path in isEnabled.
QString expandPercent(const QString &argument)
{
    QString result = argument;
    result.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return result;
}

// Values of the three keys as found inside the [Desktop Entry] group; a key that appears twice
// keeps its last value, and exec is already string-unescaped.
struct EntryKeys {
    bool hasEntryGroup = false;
    QString type;
    QString exec;
    QString hidden;
};

EntryKeys readEntryKeys(const QByteArray &content)
{
    EntryKeys keys;
    bool inEntryGroup = false;
    for (const QByteArray &rawLine : content.split('\n')) {
        // trimmed also strips the '\r' of files with CRLF line ends.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header ends the entry group, so keys under e.g. "[Desktop Action x]"
            // are ignored; hasEntryGroup stays true once the group has been seen.
            inEntryGroup = line == kEntryGroup;
            keys.hasEntryGroup = keys.hasEntryGroup || inEntryGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntryGroup || equals < 0)
            continue;
        // The split is at the first '=', so "Exec=a=b" gives the value "a=b"; localised keys such
        // as "Name[de]" match none of the three.
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Type")
            keys.type = value;
        else if (key == u"Exec")
            keys.exec = unescapeStringValue(value);
        else if (key == u"Hidden")
            keys.hidden = value;
    }
    return keys;
}

[[noreturn]] void fail(const QString &what, const QString &path, const QString &systemText)
{
    // The message reads "<what> <path>: <system text>", e.g. "cannot read
    // /home/u/.config/autostart/x.desktop: <reason>".
    throw AutostartError(QStringLiteral("%1 %2: %3").arg(what, path, systemText).toStdString());
}
}  // namespace

// The whole path is always quoted, so spaces keep it one argument. Example: "/a b/$x" becomes
// "\"/a b/\\$x\"" after quoting, and escapeStringValue then doubles that backslash.
QString desktopEntryExec(const QString &program)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (kQuotedArgumentEscapes.contains(c))
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return escapeStringValue(quoted);
}

// Splits on unquoted spaces and tabs. Quotes may join with neighbouring text ("a\"b c\"d" gives
// "ab cd"), and "" yields an empty argument. A backslash is literal outside quotes. Empty input
// gives an empty list, not nullopt.
std::optional<QStringList> parseDesktopEntryExec(const QString &execValue)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < execValue.size(); ++i) {
        const QChar c = execValue[i];
        if (inQuotes) {
            if (c == u'"') {
                inQuotes = false;
            } else if (c == u'\\') {
                // Inside quotes a backslash must escape one of the four listed characters;
                // anything else, or a backslash ending the value, makes the whole value malformed.
                if (i + 1 == execValue.size() || !kQuotedArgumentEscapes.contains(execValue[i + 1]))
                    return std::nullopt;
                current += execValue[++i];
            } else {
                current += c;
            }
        } else if (c == u' ' || c == u'\t') {
            // Runs of spaces add no empty arguments, because only text that has begun an argument
            // is appended.
            if (inArgument)
                arguments.append(expandPercent(current));
            current.clear();
            inArgument = false;
        } else if (c == u'"') {
            inQuotes = true;
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // An unclosed quote rejects the value instead of taking the partial argument.
    if (inQuotes)
        return std::nullopt;
    if (inArgument)
        arguments.append(expandPercent(current));
    return arguments;
}

AutostartEntry::AutostartEntry(QObject *parent) : QObject(parent) {}

void AutostartEntry::setup(const QString &appName, const QString &programPath)
{
    _appName = appName;
    _programPath = programPath;
}

void AutostartEntry::checkSetUp() const
{
    if (_appName.isEmpty() || _programPath.isEmpty())
        throw AutostartError("start with the desktop session has not been set up");
}

QString AutostartEntry::entryFilePath() const
{
    return autostartFolder() + u'/' + _appName + QStringLiteral(".desktop");
}

bool AutostartEntry::isEnabled() const
{
    checkSetUp();
    const QString path = entryFilePath();
    QFile file(path);
    // A file that cannot be opened counts as disabled only when it does not exist; an existing but
    // unreadable file throws.
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return false;
        fail(QStringLiteral("cannot read"), path, file.errorString());
    }
    const EntryKeys keys = readEntryKeys(file.readAll());
    // Hidden disables the entry only with the exact text "true".
    if (!keys.hasEntryGroup || keys.type != u"Application" || keys.hidden == u"true")
        return false;
    const std::optional<QStringList> arguments = parseDesktopEntryExec(keys.exec);
    // The argument list must be the program path alone, so an entry that adds arguments, or one
    // whose Exec is malformed, is treated as not enabled.
    return arguments && *arguments == QStringList{_programPath};
}

void AutostartEntry::enable()
{
    checkSetUp();
    const QString folder = autostartFolder();
    std::error_code error;
    // create_directories reports no error when the folder already exists.
    std::filesystem::create_directories(folder.toStdString(), error);
    if (error)
        fail(QStringLiteral("cannot create"), folder, QString::fromStdString(error.message()));

    const QString path = entryFilePath();
    const QString content = kEntryGroup + QStringLiteral("\nType=Application\nVersion=1.0\nName=")
                            + escapeStringValue(_appName) + QStringLiteral("\nExec=") + desktopEntryExec(_programPath)
                            + QStringLiteral("\nTerminal=false\n");
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any previous entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write"), path, file.errorString());
    file.write(content.toUtf8());
    if (!file.commit())
        fail(QStringLiteral("cannot write"), path, file.errorString());
}

void AutostartEntry::disable()
{
    // isEnabled also runs checkSetUp and may throw; a missing, hidden, malformed or foreign entry
    // is left alone.
    if (!isEnabled())
        return;
    QFile file(entryFilePath());
    if (!file.remove())
        fail(QStringLiteral("cannot remove"), file.fileName(), file.errorString());
}

}  // namespace platform
