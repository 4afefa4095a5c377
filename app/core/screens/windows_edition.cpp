/*
 * Decides from a version text whether it is Windows 11, first by the number after "Build", then by
 * a known build number anywhere in the text. A Windows 11 text has "Windows 10" renamed in it.
 */
#include "app/core/screens/windows_edition.h"

#include <QRegularExpression>
#include <QStringList>

namespace app {

namespace {

constexpr qint64 kFirstWindows11Build = 22000;
// Looked for anywhere in the text when the build number alone does not tell.
const QStringList kWindows11BuildMarks{QStringLiteral("22621"), QStringLiteral("22631"), QStringLiteral("26100")};

qint64 buildNumber(const QString &versionText)
{
    static const QRegularExpression build(QStringLiteral("Build\\s+(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = build.match(versionText);
    // A text without "Build" and digits counts as build 0, so only the marks can still call it
    // Windows 11.
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok);
    // Digits too long for qint64 make toLongLong fail and also give 0.
    return ok ? number : 0;
}

bool isWindows11(const QString &versionText)
{
    if (buildNumber(versionText) >= kFirstWindows11Build)
        return true;
    for (const QString &mark : kWindows11BuildMarks) {
        if (versionText.contains(mark))
            return true;
    }
    return false;
}

}  // namespace

WindowsEdition detectWindowsEdition(const QString &versionText)
{
    if (!isWindows11(versionText))
        return {QStringLiteral("Windows 10"), versionText};
    QString renamed = versionText;
    // Every occurrence is renamed, in any letter case.
    renamed.replace(QStringLiteral("Windows 10"), QStringLiteral("Windows 11"), Qt::CaseInsensitive);
    return {QStringLiteral("Windows 11"), renamed};
}

}  // namespace app
