/*
 * Reads the process's own NUL-separated command line, drops its first entry and keeps the rest as
 * checked UTF-8; toUtf8 returns the bytes unchanged when they decode as UTF-8 and empty otherwise.
 */
#include "host/console_utils.h"

#include <QFile>
#include <QStringDecoder>

namespace host {

namespace {
// The kernel's copy of the arguments the process was started with, each ended by a NUL.
constexpr char kOwnCommandLine[] = "/proc/self/cmdline";
}  // namespace

std::vector<std::string> commandLineArgumentsUtf8()
{
    QFile file(QString::fromLatin1(kOwnCommandLine));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray commandLine = file.readAll();

    std::vector<std::string> arguments;
    qsizetype start = 0;
    bool programPath = true;
    // For "app\0-v\0" the loop skips "app", keeps "-v" and stops at start 7, the size, so a
    // trailing NUL adds no empty argument.
    while (start < commandLine.size()) {
        qsizetype end = commandLine.indexOf('\0', start);
        // A last argument without a closing NUL runs to the end.
        if (end < 0)
            end = commandLine.size();
        if (!programPath)
            arguments.push_back(toUtf8(commandLine.constData() + start, std::size_t(end - start)));
        programPath = false;
        start = end + 1;
    }
    return arguments;
}

std::string toUtf8(const char *text)
{
    if (!text)
        return {};
    return toUtf8(text, std::char_traits<char>::length(text));
}

std::string toUtf8(const char *text, std::size_t length)
{
    if (!text || length == 0)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(text, qsizetype(length)));
    if (decoder.hasError())
        return {};
    return std::string(text, length);
}

}  // namespace host
