/*
 * Checks the fixed version strings the platform layer reports, and that generated identifiers are
 * lowercase, hyphenated version-4 UUIDs with no repeats among a thousand draws.
 */
#include "platform/app_version.h"
#include "platform/debug_log.h"
#include "platform/uuid.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

class PlatformBasicsTest : public QObject {
    Q_OBJECT
private slots:
    void versionInformation()
    {
        QCOMPARE(platform::AppVersion::fullVersion(), QStringLiteral("1.0.0+1"));
        QCOMPARE(platform::AppVersion::version(), QStringLiteral("1.0.0"));
        QCOMPARE(platform::AppVersion::buildNumber(), QStringLiteral("1"));
        QCOMPARE(platform::AppVersion::productName(), QStringLiteral("Morvantis Computer"));
        QCOMPARE(platform::AppVersion::fileDescription(), QStringLiteral("quellaborne_desktop"));
        QCOMPARE(platform::AppVersion::internalName(), QStringLiteral("quellaborne_desktop"));
        QCOMPARE(platform::AppVersion::originalFilename(), QStringLiteral("quellaborne_desktop"));
    }

    void uuidsAreVersion4AndDistinct()
    {
        // The pattern needs lowercase hex, the version digit 4 at the start of the third group,
        // and a variant digit of 8, 9, a or b at the start of the fourth group.
        static const QRegularExpression form(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i) {
            const QString id = platform::uuidV4();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // A duplicate collapses into one set entry, so a size below 1000 means some identifier
        // came out twice.
        QCOMPARE(seen.size(), 1000);
    }
};

QTEST_GUILESS_MAIN(PlatformBasicsTest)
#include "tst_basics.moc"
