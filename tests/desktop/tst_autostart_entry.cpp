/*
 * Tests AutostartEntry, which writes, checks and removes a desktop autostart file for one program
 * in the autostart folder under XDG_CONFIG_HOME, or under $HOME/.config when that is unset. setup
 * must come first; enable then writes a [Desktop Entry] of Type Application whose Exec line quotes
 * and escapes the program path, isEnabled holds only when the file runs exactly this program, and
 * disable removes only such a file. Each case gets its own config folder inside one temporary
 * home, so files from earlier cases cannot leak in. Failures come as AutostartError carrying the
 * system's error text.
 */
#include "platform/autostart/autostart_entry.h"
#include "tests/support/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>

using platform::AutostartEntry;
using platform::AutostartError;
using testing_support::readFile;
using testing_support::writeFile;

namespace {
const QString kAppName = QStringLiteral("Morvantis Computer");
const QString kProgram = QStringLiteral("/opt/morvantis/quellaborne_desktop");

// Returns the first "Exec=" line as it stands, still quoted and escaped, or an empty string when
// there is none.
QString execLine(const QByteArray &content)
{
    for (const QByteArray &line : content.split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line);
    }
    return {};
}
}  // namespace

class AutostartEntryTest : public QObject {
    Q_OBJECT

private:
    // One temporary directory serves all cases and is removed when the test object is destroyed.
    QTemporaryDir _home;
    QString _configHome;
    // Numbers the cases so init gives each a new folder, e.g. config-0, then config-1.
    int _caseNumber = 0;

    QString entryPath() const { return _configHome + QStringLiteral("/autostart/Morvantis Computer.desktop"); }

private slots:
    void init()
    {
        QVERIFY(_home.isValid());
        // The folder is only named here, not created, so enable has to create the autostart folder
        // itself.
        _configHome = _home.path() + QStringLiteral("/config-") + QString::number(_caseNumber++);
        qputenv("XDG_CONFIG_HOME", _configHome.toUtf8());
    }

    void enableWritesAnEntryThatRunsTheProgram()
    {
        AutostartEntry entry;
        entry.setup(kAppName, kProgram);
        // No file exists yet, so the entry is not enabled.
        QVERIFY(!entry.isEnabled());

        entry.enable();
        QCOMPARE(entry.entryFilePath(), entryPath());
        const QByteArray content = readFile(entryPath());
        QVERIFY(content.startsWith("[Desktop Entry]\n"));
        QVERIFY(content.contains("\nType=Application\n"));
        QVERIFY(content.contains("\nName=Morvantis Computer\n"));
        // The path is wrapped in double quotes even though it has no spaces.
        QCOMPARE(execLine(content), QStringLiteral("Exec=\"/opt/morvantis/quellaborne_desktop\""));
        QVERIFY(entry.isEnabled());

        entry.disable();
        QVERIFY(!QFile::exists(entryPath()));
        QVERIFY(!entry.isEnabled());
        // A second disable, with no file left, must not throw.
        entry.disable();  // nothing left to remove
    }

    void defaultFolderIsUnderHomeConfig()
    {
        // Without XDG_CONFIG_HOME the fallback is $HOME/.config; HOME is pointed into the
        // temporary folder so the real home is left alone.
        qunsetenv("XDG_CONFIG_HOME");
        const QString home = _home.path() + QStringLiteral("/home");
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", home.toUtf8());
        AutostartEntry entry;
        entry.setup(kAppName, kProgram);
        entry.enable();
        // HOME is restored before the check, so a failing QVERIFY cannot leave the process with a
        // changed home.
        qputenv("HOME", savedHome);
        QVERIFY(QFile::exists(home + QStringLiteral("/.config/autostart/Morvantis Computer.desktop")));
    }

    void awkwardPathsAreQuotedAndReadBack_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("spaces") << "/home/ana maria/My Apps/quellaborne desktop"
                                << "Exec=\"/home/ana maria/My Apps/quellaborne desktop\"";
        // In the file each double quote is preceded by two backslashes: quoting adds one, and
        // string-value escaping doubles it.
        QTest::newRow("double quote") << "/opt/say \"hi\"/prog" << "Exec=\"/opt/say \\\\\"hi\\\\\"/prog\"";
        QTest::newRow("dollar") << "/opt/$HOME/prog" << "Exec=\"/opt/\\\\$HOME/prog\"";
        QTest::newRow("backtick") << "/opt/`id`/prog" << "Exec=\"/opt/\\\\`id\\\\`/prog\"";
        // % begins a field code in Exec, so a literal percent is written as %% with no backslash.
        QTest::newRow("percent") << "/opt/100%u/prog" << "Exec=\"/opt/100%%u/prog\"";
        // The quoting escape is itself escaped in the string value: "\\$" stands for "$", four backslashes for one.
        QTest::newRow("backslash") << "/opt/back\\slash/prog" << "Exec=\"/opt/back\\\\\\\\slash/prog\"";
        // A single quote and a semicolon mean nothing inside double quotes, so they are written
        // unchanged.
        QTest::newRow("single quote and semicolon") << "/opt/it's;here/prog" << "Exec=\"/opt/it's;here/prog\"";
    }

    void awkwardPathsAreQuotedAndReadBack()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        AutostartEntry entry;
        entry.setup(kAppName, program);
        entry.enable();
        QCOMPARE(execLine(readFile(entryPath())), exec);
        QVERIFY(entry.isEnabled());

        // A path that differs only after unquoting must not match.
        AutostartEntry other;
        other.setup(kAppName, program + QStringLiteral("x"));
        QVERIFY(!other.isEnabled());
    }

    void movedProgramCountsAsNotEnabled()
    {
        AutostartEntry before;
        before.setup(kAppName, QStringLiteral("/old/place/quellaborne_desktop"));
        before.enable();
        // The old file is kept so the test can show that the moved program's disable leaves it
        // byte for byte.
        const QByteArray oldContent = readFile(entryPath());

        AutostartEntry moved;
        moved.setup(kAppName, QStringLiteral("/new/place/quellaborne_desktop"));
        QVERIFY(!moved.isEnabled());
        // The file runs a different path, so disable must keep it.
        moved.disable();
        QCOMPARE(readFile(entryPath()), oldContent);

        // Both entries share one file name from kAppName, so enable overwrites the old entry and
        // before stops counting as enabled.
        moved.enable();
        QVERIFY(moved.isEnabled());
        QVERIFY(!before.isEnabled());
        QCOMPARE(execLine(readFile(entryPath())), QStringLiteral("Exec=\"/new/place/quellaborne_desktop\""));
    }

    void handWrittenEntries_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        const QByteArray program = kProgram.toUtf8();
        const QByteArray exec = "Exec=" + program + "\n";
        // A bare, unquoted path is still accepted when it needs no quoting.
        QTest::newRow("unquoted path") << QByteArray("[Desktop Entry]\nType=Application\n" + exec) << true;
        // Spaces around = are tolerated in keys and values.
        QTest::newRow("spaces around =") << QByteArray("[Desktop Entry]\nType = Application\nExec = " + program + "\n") << true;
        // An extra argument or a field code means the entry runs something other than the bare
        // program.
        QTest::newRow("with an argument")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=\"" + program + "\" --hidden\n") << false;
        QTest::newRow("field code") << QByteArray("[Desktop Entry]\nType=Application\nExec=" + program + " %u\n") << false;
        QTest::newRow("not an application") << QByteArray("[Desktop Entry]\nType=Link\n" + exec) << false;
        // Type must be present and must be Application.
        QTest::newRow("no type") << QByteArray("[Desktop Entry]\n" + exec) << false;
        // Hidden=true switches the entry off even though its Exec matches.
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nHidden=true\n" + exec) << false;
        // Keys only count inside the [Desktop Entry] group.
        QTest::newRow("other group") << QByteArray("[Desktop Action x]\nType=Application\n" + exec) << false;
        QTest::newRow("unterminated quote")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=\"" + program + "\n") << false;
        // Paths are compared case-sensitively.
        QTest::newRow("letter case differs")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=" + kProgram.toUpper().toUtf8() + "\n") << false;
    }

    // Only an entry that runs exactly this program is enabled, and only such an entry is removed.
    void handWrittenEntries()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        // The file is written straight into place, bypassing enable, to model entries made by hand
        // or by other tools.
        writeFile(entryPath(), content);
        AutostartEntry entry;
        entry.setup(kAppName, kProgram);
        QCOMPARE(entry.isEnabled(), enabled);
        entry.disable();
        // The file is removed exactly when it counted as enabled.
        QCOMPARE(QFile::exists(entryPath()), !enabled);
    }

    void failuresCarryTheSystemsText()
    {
        // The autostart folder's place is taken by a file.
        writeFile(_configHome + QStringLiteral("/autostart"), "not a folder");
        AutostartEntry entry;
        entry.setup(kAppName, kProgram);
        try {
            entry.enable();
            QFAIL("enable succeeded");
        } catch (const AutostartError &error) {
            const QString text = QString::fromUtf8(error.what());
            // The error may come from creating the folder or from writing through the file that
            // sits in its place, so either system message is accepted.
            QVERIFY2(text.contains(QString::fromUtf8(std::strerror(EEXIST))) ||
                         text.contains(QString::fromUtf8(std::strerror(ENOTDIR))),
                     qPrintable(text));
        }
        // The failed enable leaves nothing that counts as enabled.
        QVERIFY(!entry.isEnabled());
    }

    void operationsNeedASetUp()
    {
        AutostartEntry entry;
        // Both queries and changes throw AutostartError before setup.
        QVERIFY_THROWS_EXCEPTION(AutostartError, entry.isEnabled());
        QVERIFY_THROWS_EXCEPTION(AutostartError, entry.enable());
    }

};

QTEST_GUILESS_MAIN(AutostartEntryTest)
#include "tst_autostart_entry.moc"
