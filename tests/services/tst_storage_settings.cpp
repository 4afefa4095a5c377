/*
 * Tests the storage-settings service, which turns a stored preference into a media folder, creates
 * that folder, stores and announces changes, and opens folders through a launcher. Each test
 * builds a fresh Fixture and awaits the service's coroutines through await(). Values that are
 * empty, blank or a legacy default fall back to a default folder inside Documents. Failures must
 * throw and leave both the stored choice and directoryChanged untouched. Opening a folder must
 * make it first, then hand it to the launcher as a single argument.
 */
#include "app/core/services/storage_settings_service.h"
#include "platform/settings_preferences.h"
#include "tests/support/await.h"
#include "tests/support/recording_launcher.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using platform::SettingsPreferences;
using testing_support::await;
using testing_support::RecordingLauncher;

namespace {

// The preferences key the service reads; tests write it directly to act as a value stored by an
// earlier run.
const QString kKey = QString::fromLatin1(StorageSettingsService::kMediaDirectoryKey);

// A service on its own preferences file and a Documents folder that does not exist yet.
struct Fixture {
    // Members are built in declaration order, so the temporary directory exists before the
    // preferences file inside it is opened.
    QTemporaryDir dir;
    std::unique_ptr<SettingsPreferences> prefs = std::make_unique<SettingsPreferences>(dir.filePath("prefs.ini"));
    RecordingLauncher launcher;
    // Declared last because it holds references to prefs and launcher; that also makes it the
    // first member destroyed.
    StorageSettingsService service{*prefs, dir.filePath("home/Documents"), launcher};

    QString root() const { return dir.path(); }
    // The folder expected whenever nothing usable is stored; the Documents path is passed to the
    // service at 105.
    QString defaultFolder() const { return dir.filePath("home/Documents/survys"); }
    // Lets data rows name paths inside the temporary directory, e.g. "%ROOT%/chosen " becomes
    // "<tmp>/chosen " with its trailing blank kept.
    QString expand(QString text) const { return text.replace("%ROOT%", root()); }
};

}  // namespace

class StorageSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void noStoredValueGivesTheCreatedDefault()
    {
        Fixture f;
        QVERIFY(!QFileInfo::exists(f.defaultFolder()));
        QCOMPARE(await(f.service.getMediaDirectory()), f.defaultFolder());
        QVERIFY(QFileInfo(f.defaultFolder()).isDir());
        // Falling back to the default does not write it into the preferences.
        QVERIFY(!f.prefs->contains(kKey));
    }

    void storedValue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");  // "default" for the default folder
        QTest::addColumn<QString>("storedAfter");  // "default" for the default folder's path

        // Blank values fall back without being rewritten, while a legacy default path is replaced
        // by the default folder's path.
        QTest::newRow("empty counts as absent") << "" << "default" << "";
        QTest::newRow("blanks count as absent, not rewritten") << "   " << "default" << "   ";
        QTest::newRow("Unicode white space counts as absent")
            << QStringLiteral("\u00A0\t\u3000\uFEFF") << "default" << QStringLiteral("\u00A0\t\u3000\uFEFF");
        QTest::newRow("legacy default, slash") << "%ROOT%/old/Documents/Quellaborne" << "default" << "default";
        QTest::newRow("legacy default, backslash")
            << "C:\\Users\\ravi\\Documents\\Quellaborne" << "default" << "default";
        // The legacy ending is matched case-sensitively, so this lowercase path stays the user's
        // own choice.
        QTest::newRow("legacy ending in other case is a choice")
            << "%ROOT%/old/documents/quellaborne" << "%ROOT%/old/documents/quellaborne"
            << "%ROOT%/old/documents/quellaborne";
        // Only the legacy folder itself is replaced; a folder below it is a real choice.
        QTest::newRow("legacy folder's subfolder is a choice")
            << "%ROOT%/Documents/Quellaborne/2024" << "%ROOT%/Documents/Quellaborne/2024"
            << "%ROOT%/Documents/Quellaborne/2024";
        QTest::newRow("missing choice created with its parents")
            << "%ROOT%/D/सर्वे/media" << "%ROOT%/D/सर्वे/media" << "%ROOT%/D/सर्वे/media";
        // Stored text is not trimmed: the folder made and kept still ends in a blank.
        QTest::newRow("trailing blank kept") << "%ROOT%/chosen " << "%ROOT%/chosen " << "%ROOT%/chosen ";
    }

    void storedValue()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(QString, storedAfter);
        Fixture f;
        // "default" stands for the default folder; any other text only has %ROOT% expanded.
        const auto resolve = [&f](const QString &text) { return text == "default" ? f.defaultFolder() : f.expand(text); };
        // The backslash row has no placeholder, so it is stored exactly as written.
        f.prefs->setString(kKey, f.expand(stored));

        const QString folder = await(f.service.getMediaDirectory());

        QCOMPARE(folder, resolve(expected));
        QVERIFY(QFileInfo(folder).isDir());
        // Checks what remains stored afterwards, which tells rewritten legacy values apart from
        // values left alone.
        QCOMPARE(f.prefs->string(kKey), std::optional<QString>(resolve(storedAfter)));
    }

    void aFolderThatCannotBeCreatedFailsAndKeepsTheChoice()
    {
        Fixture f;
        // A regular file here means "file/media" cannot be made, because its parent is not a
        // directory.
        const QString blocked = f.dir.filePath("file");
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString choice = blocked + "/media";
        f.prefs->setString(kKey, choice);

        QVERIFY_THROWS_EXCEPTION(StorageFolderError, await(f.service.getMediaDirectory()));
        // Opening resolves the folder first, so it fails the same way before anything is launched
        // (checked at 179).
        QVERIFY_THROWS_EXCEPTION(StorageFolderError, await(f.service.openDirectoryInExplorer("S1")));
        QCOMPARE(f.prefs->string(kKey), std::optional<QString>(choice));
        QVERIFY(f.launcher.launches.isEmpty());

        // A file where the folder should be is no folder either.
        QSignalSpy changes(&f.service, &StorageSettingsService::directoryChanged);
        // An existing file is refused as the new folder, and nothing is stored or announced.
        QVERIFY_THROWS_EXCEPTION(StorageFolderError, await(f.service.setMediaDirectory(blocked)));
        QCOMPARE(f.prefs->string(kKey), std::optional<QString>(choice));
        QCOMPARE(changes.count(), 0);
    }

    void setMediaDirectoryCreatesStoresAndAnnounces()
    {
        Fixture f;
        QSignalSpy changes(&f.service, &StorageSettingsService::directoryChanged);
        const QString chosen = f.dir.filePath("new/deep/Media Store");

        await(f.service.setMediaDirectory(chosen));

        QVERIFY(QFileInfo(chosen).isDir());
        QCOMPARE(f.prefs->string(kKey), std::optional<QString>(chosen));
        QCOMPARE(changes.count(), 1);
        // The signal's first argument carries the new path.
        QCOMPARE(changes.first().first().toString(), chosen);
        QCOMPARE(await(f.service.getMediaDirectory()), chosen);
    }

    void aFailingStoreReachesTheCaller()
    {
        Fixture f;
        // A folder where the preferences file should be: writes fail.
        const QString prefsPath = f.dir.filePath("prefs-dir.ini");
        // A directory at the ini path makes preference writes fail, and the failure must reach the
        // caller as PreferencesError.
        QVERIFY(QDir().mkpath(prefsPath));
        SettingsPreferences broken(prefsPath);
        StorageSettingsService service(broken, f.dir.filePath("home/Documents"), f.launcher);
        QSignalSpy changes(&service, &StorageSettingsService::directoryChanged);

        QVERIFY_THROWS_EXCEPTION(platform::PreferencesError,
                                 await(service.setMediaDirectory(f.dir.filePath("chosen"))));
        QCOMPARE(changes.count(), 0);
    }

    void resetReturnsToTheDefault()
    {
        Fixture f;
        await(f.service.setMediaDirectory(f.dir.filePath("chosen")));
        QSignalSpy changes(&f.service, &StorageSettingsService::directoryChanged);

        // Reset removes the key rather than storing the default path, and announces the default
        // folder.
        await(f.service.resetToDefault());

        QVERIFY(!f.prefs->contains(kKey));
        QVERIFY(QFileInfo(f.defaultFolder()).isDir());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.first().first().toString(), f.defaultFolder());
        QCOMPARE(await(f.service.getMediaDirectory()), f.defaultFolder());
    }

    void openShowsTheFolderAsOneArgument_data()
    {
        QTest::addColumn<QString>("subfolder");
        QTest::addColumn<QString>("expected");

        // An empty subfolder opens the storage folder itself.
        QTest::newRow("storage folder itself") << "" << "%ROOT%/My Media";
        QTest::newRow("missing survey folder") << "MH 12 AB 1234 - Ravi Kumar" << "%ROOT%/My Media/MH 12 AB 1234 - Ravi Kumar";
        // The path goes to the launcher as one list element, so these characters never reach a
        // shell.
        QTest::newRow("shell characters stay literal") << "a;b $(id) 'q'" << "%ROOT%/My Media/a;b $(id) 'q'";
        QTest::newRow("Devanagari") << QStringLiteral("सुनीता") << QStringLiteral("%ROOT%/My Media/सुनीता");
    }

    void openShowsTheFolderAsOneArgument()
    {
        QFETCH(QString, subfolder);
        QFETCH(QString, expected);
        Fixture f;
        await(f.service.setMediaDirectory(f.dir.filePath("My Media")));

        await(f.service.openDirectoryInExplorer(subfolder));

        QCOMPARE(f.launcher.launches.size(), 1);
        const auto &launch = f.launcher.launches.first();
        QCOMPARE(launch.program, QStringLiteral("xdg-open"));
        QCOMPARE(launch.arguments, QStringList{f.expand(expected)});
        QVERIFY(!launch.detached);
        // The launcher records whether the argument was already a directory, so a missing survey
        // folder must be created before launch.
        QVERIFY2(launch.firstArgumentWasFolder, "the folder must exist before the file manager opens it");
    }

    void aFileManagerThatCannotStartFailsTheOpening()
    {
        Fixture f;
        // Makes the recording launcher fail, and the error must come back as ProcessLaunchError.
        f.launcher.failWith = "no file manager";
        QVERIFY_THROWS_EXCEPTION(platform::ProcessLaunchError, await(f.service.openDirectoryInExplorer()));
    }
};

QTEST_GUILESS_MAIN(StorageSettingsTest)
#include "tst_storage_settings.moc"
