/*
 * Turns the process arguments into a command, its further arguments and option values, using one
 * QCommandLineParser set up from the option table below. Every option is registered for every
 * command, so the parser rejects only options it does not know, and each command's code later
 * reads just the options it uses through isSet, value, required, optional or integer. parse must
 * run before command() and arguments() hold anything, and with --help it stops early, so no
 * command is needed then. Every mistake in the line is thrown as UsageError.
 */
#include "command_line.h"

#include "platform/local_cloud/cloud_folder.h"

namespace phone_sim {

namespace {

// Shown by --help as the application description, above the option list that Qt builds from
// kOptions; the parser itself does not tie options to commands, so this text is what tells the
// user which options each command reads.
constexpr char kCommands[] = R"(Plays the phone app against the local cloud and the companion's LAN API.

Commands (cloud commands write the local cloud directly, as the phone's cloud would):
  account --uid U [--email E] [--name N] [--phone P]
                         create or update an account record
  token --uid U [--lifetime SECONDS]
                         print a custom sign-in token for U (at most 3600 s)
  pair --uid U [--session ID] [--email E]
                         authorise the newest pending pairing session (or ID) for U
  scan IMAGE --uid U [--email E]
                         read the companion's pairing QR code in a screenshot, check it
                         and authorise its session for U; prints the session id
  pair-lan --uid U [--host H] [--port P]
                         pair over the LAN API: POST /auth/token with a token for U
  upload FILE --uid U [--vehicle V] [--owner O] [--survey S] [--media-id M]
         [--media-type T] [--gps G] [--file-name N] [--parallel N]
         [--stop-after N] [--resume UPLOAD_ID] [--host H] [--port P]
                         send FILE over the LAN API in 5 MiB chunks; prints the upload id
  visit --uid U [--vehicle V] [--owner O] [--id ID] [--photos N] [--videos N]
        [--total N] [--created ISO-TIME]
                         add a survey (visits document); prints its id
  cloud-upload FILE --uid U [--file-id F] [--file-name N] [--key K] [--survey S]
               [--folder F] [--vehicle V] [--owner O] [--media-type T]
                         put FILE into the object store and mark it "uploaded"
                         under user_uploads/U/files; prints the file id
  delete-media --uid U --file-name N [--media-id M] [--survey S] [--folder F]
                         ask the companion over the LAN API to delete a file
  delete-media --cloud --uid U --file-id F
                         mark user_uploads/U/files/F "deleted"
  unpair --uid U         ask the companion over the LAN API to unpair (/disconnect)
  unpair --cloud --uid U [--delete]
                         mark users/U/devices/desktop "disconnected" (or delete it)
  offer-update --version V --build N [--url U]
                         offer desktop build V+N to the companions (config/app_downloads),
                         with its installer at U (default: the deployment's address)
  show PATH              print a document or a collection as JSON

Exit codes: 0 done, 1 the command failed, 2 a mistake in the command line.)";

// One row of the option table: the long name without dashes, the help text, and the placeholder
// that --help shows for the option's value.
struct OptionDefinition {
    const char *name;
    const char *description;
    const char *valueName;  // nullptr: a flag
};

// Each row becomes an option the parser accepts with any command; the defaults named in the
// descriptions are not given to the parser but applied by the code that reads the option, usually
// through value_or.
constexpr OptionDefinition kOptions[] = {
    {"cloud-dir", "Local cloud folder (default: the companion's own).", "DIR"},
    {"uid", "The phone's account.", "UID"},
    {"email", "E-mail of the account.", "EMAIL"},
    {"name", "Display name of the account.", "NAME"},
    {"phone", "Phone number of the account.", "PHONE"},
    {"lifetime", "Token lifetime in seconds (1-3600).", "SECONDS"},
    {"session", "Pairing session id.", "ID"},
    {"host", "Companion's LAN address (default 127.0.0.1).", "HOST"},
    {"port", "Companion's LAN port (default 3511).", "PORT"},
    {"vehicle", "Vehicle number.", "TEXT"},
    {"owner", "Owner name.", "TEXT"},
    {"survey", "Survey id.", "ID"},
    {"folder", "Survey folder name.", "NAME"},
    {"media-id", "Media id.", "ID"},
    {"media-type", "Media type (photo, video).", "TYPE"},
    {"gps", "GPS location text.", "TEXT"},
    {"file-name", "File name to announce (default: the file's own).", "NAME"},
    {"parallel", "Chunks sent at once (default 1).", "N"},
    {"stop-after", "Send only N chunks, then stop without completing.", "N"},
    {"resume", "Resume an upload: ask its status and send what is missing.", "UPLOAD_ID"},
    {"id", "Document id of the new visit.", "ID"},
    {"photos", "Photo count.", "N"},
    {"videos", "Video count.", "N"},
    {"total", "Total media count.", "N"},
    {"created", "Creation time, ISO 8601 (default: the write's time).", "TIME"},
    {"file-id", "Document id under user_uploads/U/files.", "ID"},
    {"key", "Object store key (default uploads/U/FILE_ID).", "KEY"},
    {"cloud", "Act on the cloud documents instead of the LAN API.", nullptr},
    {"delete", "With unpair --cloud: delete the device document.", nullptr},
    {"version", "Offered desktop version, e.g. 1.0.1.", "VERSION"},
    {"build", "Offered build number.", "N"},
    {"url", "Installer address (http, https or file).", "URL"},
};

}  // namespace

// Registers the help option, one option per kOptions row and the command as a positional argument.
CommandLine::CommandLine()
{
    _parser.setApplicationDescription(QString::fromLatin1(kCommands));
    _parser.addHelpOption();
    for (const OptionDefinition &definition : kOptions) {
        QCommandLineOption option(QString::fromLatin1(definition.name), QString::fromLatin1(definition.description));
        // Without a value name QCommandLineOption is a flag, so --cloud and --delete are only ever
        // tested with isSet.
        if (definition.valueName)
            option.setValueName(QString::fromLatin1(definition.valueName));
        _parser.addOption(option);
    }
    // This only names the command in the usage line; the parser does not limit how many positional
    // arguments follow it.
    _parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("One of the commands above."));
}

// arguments must start with the program name, as QCoreApplication::arguments() does, because the
// parser skips the first entry. Example: phone-sim upload a.mp4 --uid u1 gives the command upload
// and the arguments [a.mp4], since options may follow positional arguments.
void CommandLine::parse(const QStringList &arguments)
{
    // Unknown options and a valued option given without its value end here as UsageError, so main
    // exits with 2.
    if (!_parser.parse(arguments))
        throw UsageError(_parser.errorText().toStdString());
    // Help needs no command, so this returns before the empty check; main then asks helpRequested
    // and prints helpText.
    if (_parser.isSet(QStringLiteral("help")))
        return;
    const QStringList positional = _parser.positionalArguments();
    if (positional.isEmpty())
        throw UsageError("no command given");
    _command = positional.first();
    _arguments = positional.mid(1);
}

bool CommandLine::helpRequested() const { return _parser.isSet(QStringLiteral("help")); }

QString CommandLine::helpText() const { return _parser.helpText(); }

// For commands that take one file or path, such as upload FILE and scan IMAGE; what only names it
// in the message, e.g. "upload needs exactly one FILE" for none or for two.
QString CommandLine::singleArgument(const char *what) const
{
    if (_arguments.size() != 1)
        throw UsageError(QStringLiteral("%1 needs exactly one %2").arg(_command, QLatin1String(what)).toStdString());
    return _arguments.first();
}

bool CommandLine::isSet(const char *option) const { return _parser.isSet(QString::fromLatin1(option)); }

QString CommandLine::value(const char *option) const { return _parser.value(QString::fromLatin1(option)); }

// An option given with an empty value, such as --uid=, counts as missing just like an absent one;
// the message names the command, e.g. "pair needs --uid".
QString CommandLine::required(const char *option) const
{
    const QString given = value(option);
    if (given.isEmpty())
        throw UsageError(QStringLiteral("%1 needs --%2").arg(_command, QLatin1String(option)).toStdString());
    return given;
}

// Unlike required, an option given with an empty value comes back as an empty text, not nullopt,
// so value_or in the callers falls back only when the option is absent.
std::optional<QString> CommandLine::optional(const char *option) const
{
    if (!isSet(option))
        return std::nullopt;
    return value(option);
}

// Absent gives nullopt so callers apply their own default with value_or; a present value must
// parse as a base-10 whole number inside the inclusive range. Example: --port 70000 with the range
// 1 to 65535 throws "--port must be a whole number from 1 to 65535", and --parallel abc fails the
// parse with the same kind of message.
std::optional<qint64> CommandLine::integer(const char *option, qint64 min, qint64 max) const
{
    if (!isSet(option))
        return std::nullopt;
    bool ok = false;
    const qint64 number = value(option).toLongLong(&ok);
    if (!ok || number < min || number > max)
        throw UsageError(QStringLiteral("--%1 must be a whole number from %2 to %3")
                             .arg(QLatin1String(option))
                             .arg(min)
                             .arg(max)
                             .toStdString());
    return number;
}

}  // namespace phone_sim
