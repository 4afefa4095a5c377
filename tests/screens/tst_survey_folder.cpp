/*
 * Tests the rule that turns a survey's vehicle number, owner name and survey id into a folder
 * name, the check that a name is usable as one path component, and the service call that creates
 * and opens that folder. buildFolderName trims both parts and upper-cases only the vehicle. It
 * joins them with " - " and replaces forbidden characters with underscores. It falls back to the
 * survey id when both parts are blank, and to "Unknown" when the result is not a valid component.
 * openSurveyFolder is awaited against a StorageSettingsService built on a temporary preferences
 * file, a Documents folder in a temporary directory and a recording launcher, so the created
 * folder and each launch can be inspected without opening anything.
 */
#include "app/core/services/storage_settings_service.h"
#include "app/core/survey_folder.h"
#include "platform/settings_preferences.h"
#include "tests/support/await.h"
#include "tests/support/recording_launcher.h"

#include <QTemporaryDir>
#include <QtTest>

class SurveyFolderTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the raw vehicle, owner and survey id and the exact folder name expected.
    // Together the rows fix the order of choices: both parts joined, one part alone, the survey id
    // as given, and "Unknown" last.
    void folderName_data()
    {
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("surveyId");
        QTest::addColumn<QString>("expected");

        // With both parts present, each is trimmed at its ends, only the vehicle is upper-cased,
        // and the two are joined with " - ".
        QTest::newRow("both, trimmed, vehicle upper-cased")
            << " mh 12 ab 1234 " << " Ravi Kumar " << "S1" << "MH 12 AB 1234 - Ravi Kumar";
        // Each forbidden character becomes one underscore, so "mh12/ab:1234" keeps its length and
        // gives MH12_AB_1234.
        QTest::newRow("vehicle alone, separators replaced") << "mh12/ab:1234" << "" << "S1" << "MH12_AB_1234";
        QTest::newRow("owner alone, case kept, every forbidden character replaced")
            << "" << "a\\b/c:d*e?f\"g<h>i|j" << "S1" << "a_b_c_d_e_f_g_h_i_j";
        // Adjacent forbidden characters are replaced one by one, so the closing ">" and "?" give
        // two underscores.
        QTest::newRow("owner alone") << "" << "A<B>?" << "S1" << "A_B__";
        QTest::newRow("dots, hyphens and inner blanks kept") << "" << "Dr. R.  K-Singh" << "S1" << "Dr. R.  K-Singh";
        // A part that is blank after trimming counts as missing; with both missing, the survey id
        // is used.
        QTest::newRow("blank values fall back to the survey id") << "  " << " " << "S1" << "S1";
        QTest::newRow("nothing at all") << "" << "" << "" << "Unknown";
        // The survey id is taken without replacement. "*" passes because isValidPathComponent
        // allows it, while a slash, a colon or ".." make the id unusable and give "Unknown".
        QTest::newRow("survey id used without replacement") << "" << "" << "a*b" << "a*b";
        QTest::newRow("survey id with a slash") << "" << "" << "x/y" << "Unknown";
        QTest::newRow("survey id with a colon") << "" << "" << "C:" << "Unknown";
        QTest::newRow("survey id ..") << "" << "" << ".." << "Unknown";
        QTest::newRow("survey id not trimmed") << "" << "" << " S1 " << " S1 ";
        // A name that is "." or ".." after building is rejected and gives "Unknown", not the
        // survey id: the id is used only for blank parts.
        QTest::newRow("owner ..") << "" << ".." << "S1" << "Unknown";
        QTest::newRow("vehicle .") << "." << "" << "S1" << "Unknown";
        // Joined with another part, ".." is just the start of a longer name and no longer names
        // the parent folder.
        QTest::newRow(".. joined is a plain name") << ".." << "x" << "S1" << ".. - x";
        // NUL is not among the replaced characters; the name fails the component check and becomes
        // "Unknown".
        QTest::newRow("NUL in a name") << QStringLiteral("MH%1 12").arg(QChar(0)) << "" << "S1" << "Unknown";
        QTest::newRow("Devanagari owner") << "" << QStringLiteral(" रवि कुमार ") << "S1" << QStringLiteral("रवि कुमार");
        QTest::newRow("Devanagari with vehicle")
            << "up 32" << QStringLiteral("सुनीता") << "S1" << QStringLiteral("UP 32 - सुनीता");
        // The byte-order mark, no-break space and ideographic space all count as white space.
        QTest::newRow("BOM and no-break space trimmed")
            << QStringLiteral("\uFEFFdl 3c\u00A0") << QStringLiteral("\u3000Asha\u2003") << "S1" << "DL 3C - Asha";
        // Trimming removes every one of these white-space characters, so both parts count as blank
        // and the survey id S7 is used.
        QTest::newRow("only exotic white space")
            << QStringLiteral("\u00A0\u3000") << QStringLiteral("\uFEFF\u2028\u0085") << "S7" << "S7";
        // A NEL or NBSP inside the name is kept: only the ends are trimmed.
        QTest::newRow("inner no-break space kept")
            << QStringLiteral("ka\u00A001") << "" << "S1" << QStringLiteral("KA\u00A001");
        // Upper case does not depend on the locale: i stays I (no Turkish dotted capital).
        QTest::newRow("locale-independent upper case") << "mi 9" << "" << "S1" << "MI 9";
        // Upper-casing can lengthen the text: the single sharp s becomes the two letters SS.
        QTest::newRow("German sharp s upper-cased by Unicode") << QStringLiteral("straße") << "" << "S1"
                                                               << QStringLiteral("STRASSE");
        // Zero-width space is not white space and stays.
        QTest::newRow("zero-width space not trimmed")
            << QStringLiteral("\u200Bab") << "" << "S1" << QStringLiteral("\u200BAB");
    }

    // Besides matching the expected text, every produced name must pass isValidPathComponent, so
    // no row can yield an unusable folder name.
    void folderName()
    {
        QFETCH(QString, vehicle);
        QFETCH(QString, owner);
        QFETCH(QString, surveyId);
        QFETCH(QString, expected);
        const QString name = buildFolderName(vehicle, owner, surveyId);
        QCOMPARE(name, expected);
        QVERIFY(isValidPathComponent(name));
    }

    // Under a Turkish default locale, a locale-aware upper-case would turn i into a dotted
    // capital. The plain ISTANBUL shows that the rule maps case without the locale.
    void folderNameIgnoresTheLocale()
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
        const QString name = buildFolderName("istanbul 34", "", "S1");
        // The locale is restored before the comparison, so a failing QCOMPARE cannot leave Turkish
        // set for later tests.
        QLocale::setDefault(saved);
        QCOMPARE(name, QStringLiteral("ISTANBUL 34"));
    }

    // Only names that would break or leave a single path component are rejected: empty, "." and
    // "..", slash, backslash, colon and NUL. Blanks and the other Windows-forbidden characters
    // pass this check and are left to buildFolderName, which replaces them.
    void pathComponent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");

        QTest::newRow("plain") << "photo_1.jpg" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("three dots") << "..." << true;
        QTest::newRow("leading dot dot") << "..jpg" << true;
        QTest::newRow("slash") << "a/b" << false;
        // It is rejected for its slash, not for its dots: "..." and "..jpg" pass.
        QTest::newRow("parent escape") << "../etc" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("colon") << "C:" << false;
        QTest::newRow("NUL") << QStringLiteral("a%1.jpg").arg(QChar(0)) << false;
        QTest::newRow("blank only") << " " << true;
        QTest::newRow("not trimmed") << " a " << true;
        QTest::newRow("other Windows-forbidden characters pass") << "a*b?<c>|\"" << true;
        QTest::newRow("Devanagari") << QStringLiteral("सर्वे फोटो.jpg") << true;
        // U+FF0F only looks like a slash and is not a path separator, so the name passes.
        QTest::newRow("fullwidth slash is a letter") << QStringLiteral("a\uFF0Fb") << true;
    }

    void pathComponent()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(isValidPathComponent(name), valid);
    }

    void openSurveyFolderCreatesAndShowsTheRuleFolder_data()
    {
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("surveyId");
        QTest::addColumn<QString>("folder");

        QTest::newRow("vehicle and owner") << " mh 12 " << "Ravi" << "S1" << "MH 12 - Ravi";
        QTest::newRow("owner only, as the upload server files it") << "" << "Ravi" << "S1" << "Ravi";
        QTest::newRow("unusable survey id") << "" << "" << "../x" << "Unknown";
    }

    // The service must launch exactly once, with the expected folder path as the only argument and
    // flagged as a folder, and the folder must hold no entries.
    void openSurveyFolderCreatesAndShowsTheRuleFolder()
    {
        QFETCH(QString, vehicle);
        QFETCH(QString, owner);
        QFETCH(QString, surveyId);
        QFETCH(QString, folder);
        QTemporaryDir dir;
        platform::SettingsPreferences prefs(dir.filePath("prefs.ini"));
        testing_support::RecordingLauncher launcher;
        StorageSettingsService storage(prefs, dir.filePath("Documents"), launcher);

        testing_support::await(openSurveyFolder(storage, vehicle, owner, surveyId));

        // The expected path is the Documents folder given to the service, its fixed surveys
        // subfolder, and the folder name from the rule.
        const QString expected = dir.filePath("Documents/survys/" + folder);
        QCOMPARE(launcher.launches.size(), 1);
        QCOMPARE(launcher.launches.first().arguments, QStringList{expected});
        QVERIFY(launcher.launches.first().firstArgumentWasFolder);
        QVERIFY(QDir(expected).isEmpty());
    }

    // Made beside the session database (in the default storage folder), such a folder keeps SQLite from
    // opening it at the next start.
    void openSurveyFolderMakesNoFolderOfTheSessionDatabasesNames()
    {
        QTemporaryDir dir;
        platform::SettingsPreferences prefs(dir.filePath("prefs.ini"));
        testing_support::RecordingLauncher launcher;
        StorageSettingsService storage(prefs, dir.filePath("Documents"), launcher);

        // The owner name equals a file name SQLite keeps beside the session database. The call
        // must throw, leave no entry of that name, and launch nothing.
        QVERIFY_THROWS_EXCEPTION(std::exception, testing_support::await(openSurveyFolder(
                                                     storage, "", "upload_sessions.db-journal", "S1")));
        QVERIFY(!QFileInfo::exists(dir.filePath("Documents/survys/upload_sessions.db-journal")));
        QVERIFY(launcher.launches.isEmpty());
    }
};

// Runs the test object under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(SurveyFolderTest)
#include "tst_survey_folder.moc"
