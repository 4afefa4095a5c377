/*
 * Writes each message as one UTF-8 line on standard output, with carriage returns and line feeds
 * replaced by spaces so a message never spans lines. A mutex serialises the writes so that lines
 * from several threads do not interleave.
 */
#include "platform/debug_log.h"

#include <QMutex>
#include <cstdio>

namespace platform {

namespace {
QMutex outputMutex;

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}
}  // namespace

void debugLog(const QString &line)
{
    const QByteArray bytes = oneLine(line).toUtf8() + '\n';
    QMutexLocker lock(&outputMutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushing after each line makes the output appear at once even when stdout is a buffered
    // pipe.
    std::fflush(stdout);
}

void debugLogError(const QString &label, const QString &errorText)
{
    debugLog(label + errorText);
}

void debugLogError(const QString &label, const std::exception &error)
{
    debugLog(label + errorText(error));
}

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

}  // namespace platform
