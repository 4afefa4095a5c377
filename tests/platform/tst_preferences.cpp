/*
 * Checks SettingsPreferences, a key-value store opened on an INI file path. Values written by one
 * instance must be read back by a new instance on the same path, absent or wrongly typed values
 * come back as nullopt, and a write that cannot reach the file throws PreferencesError.
 */
#include "platform/settings_preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using platform::PreferencesError;
using platform::SettingsPreferences;

class PreferencesTest : public QObject {
    Q_OBJECT
private slots:
    void valuesSurviveANewStore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.ini");
        {
            SettingsPreferences prefs(path);
            prefs.setString("paired_uid", "user-1");
            prefs.setBool("autostart_enabled", false);
            // A path with non-ASCII text checks that Unicode values round-trip unchanged.
            prefs.setString("custom_media_directory", QStringLiteral("/media/सर्वे/2026"));
        }
        SettingsPreferences prefs(path);
        QCOMPARE(prefs.string("paired_uid"), std::optional<QString>("user-1"));
        QVERIFY(prefs.contains("autostart_enabled"));
        QCOMPARE(prefs.boolean("autostart_enabled"), std::optional<bool>(false));
        QCOMPARE(prefs.string("custom_media_directory"), std::optional<QString>(QStringLiteral("/media/सर्वे/2026")));
        prefs.remove("paired_uid");
        QVERIFY(!prefs.contains("paired_uid"));
        QCOMPARE(prefs.string("paired_uid"), std::nullopt);
    }

    void absentAndMistypedValues()
    {
        QTemporaryDir dir;
        SettingsPreferences prefs(dir.filePath("prefs.ini"));
        QCOMPARE(prefs.string("nothing"), std::nullopt);
        QCOMPARE(prefs.boolean("nothing"), std::nullopt);
        prefs.setString("text", "yes");
        // The text "yes" is not read as a boolean; a key of the wrong type gives nullopt.
        QCOMPARE(prefs.boolean("text"), std::nullopt);
        // An empty string is a value, not an absence.
        prefs.setString("empty", "");
        QVERIFY(prefs.contains("empty"));
        QCOMPARE(prefs.string("empty"), std::optional<QString>(""));
    }

    void aWriteToAnUnwritableStoreFails()
    {
        QTemporaryDir dir;
        // A folder where the file should be: the store cannot be written.
        const QString path = dir.filePath("prefs.ini");
        // mkpath turns the file path into a directory, so writes to it cannot succeed.
        QVERIFY(QDir().mkpath(path));
        SettingsPreferences prefs(path);
        QVERIFY_THROWS_EXCEPTION(PreferencesError, prefs.setString("paired_uid", "u"));
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"
