/*
 * Tests the description of the host system. detectWindowsEdition rewrites a version text that says
 * Windows 10 into Windows 11 when it finds a build number of 22000 or higher. hostInfoFor turns a
 * SystemDescription into the HostInfo fields and applies that rule only to Windows.
 * currentHostInfo on a live Linux system must report the os-release pretty name, the kernel
 * release and the machine's host name. The first two checks are table-driven, giving for each
 * input the expected name and rewritten text.
 */
#include "app/core/screens/host_info.h"
#include "app/core/screens/windows_edition.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

// Registering both structs lets them serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(app::SystemDescription)
Q_DECLARE_METATYPE(app::HostInfo)

class HostInfoTest : public QObject {
    Q_OBJECT

private slots:
    void windowsEditionFromTheVersionText_data()
    {
        QTest::addColumn<QString>("versionText");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("osVersion");

        // Only the name changes: the quotes, the version and the build part are kept as they were.
        QTest::newRow("Windows 11 that calls itself Windows 10")
            << R"t("Windows 10 Pro" 10.0 (Build 22631))t" << "Windows 11" << R"t("Windows 11 Pro" 10.0 (Build 22631))t";
        // 22000 is the lowest build that is rewritten; 21999 on the next row stays Windows 10.
        QTest::newRow("first Windows 11 build") << "Windows 10 Home (Build 22000)" << "Windows 11"
                                                << "Windows 11 Home (Build 22000)";
        QTest::newRow("last Windows 10 build") << "Windows 10 Home (Build 21999)" << "Windows 10"
                                               << "Windows 10 Home (Build 21999)";
        QTest::newRow("Windows 10") << R"t("Windows 10 Pro" 10.0 (Build 19045))t" << "Windows 10"
                                    << R"t("Windows 10 Pro" 10.0 (Build 19045))t";
        // Without the word Build, the number after the last dot is read: 10.0.26100 gives 26100.
        // The upper-case WINDOWS is rewritten to the usual spelling.
        QTest::newRow("no build number, a Windows 11 build named") << "WINDOWS 10 Enterprise 10.0.26100" << "Windows 11"
                                                                    << "Windows 11 Enterprise 10.0.26100";
        // The low build after the word does not stop a later number, 22621, from making it Windows
        // 11.
        QTest::newRow("low build, a Windows 11 build named") << "Windows 10 (Build 19045) 22621" << "Windows 11"
                                                             << "Windows 11 (Build 19045) 22621";
        QTest::newRow("word and number in any case, spaces between") << "windows 10 BUILD \t 22621" << "Windows 11"
                                                                      << "Windows 11 BUILD \t 22621";
        // Without a space or tab after the word the number is not read, so 22000 here changes
        // nothing.
        QTest::newRow("number glued to the word") << "Windows 10 Build22000" << "Windows 10" << "Windows 10 Build22000";
        // A number too large to read is treated as no build at all, and the text stays as it is.
        QTest::newRow("build number too large to read") << "Windows 10 Build 99999999999999999999999" << "Windows 10"
                                                        << "Windows 10 Build 99999999999999999999999";
        QTest::newRow("every mention renamed") << "Windows 10 / windows 10 (Build 26100)" << "Windows 11"
                                               << "Windows 11 / Windows 11 (Build 26100)";
        // Empty text still yields the Windows 10 name, with an empty version text.
        QTest::newRow("empty") << "" << "Windows 10" << "";
    }

    void windowsEditionFromTheVersionText()
    {
        QFETCH(QString, versionText);
        QFETCH(QString, os);
        QFETCH(QString, osVersion);
        const app::WindowsEdition edition = app::detectWindowsEdition(versionText);
        QCOMPARE(edition.os, os);
        QCOMPARE(edition.osVersion, osVersion);
    }

    void theWindowsRuleOnlyOnWindows_data()
    {
        QTest::addColumn<app::SystemDescription>("system");
        QTest::addColumn<app::HostInfo>("host");
        // The version text is the pretty name in quotes, then the version split into 10.0 and its
        // build: "Windows 10 Version 23H2" with 10.0.22631 becomes "Windows 11 Version 23H2" 10.0
        // (Build 22631).
        QTest::newRow("Windows 11")
            << app::SystemDescription{"windows", "Windows 10 Version 23H2", "winnt", "10.0.22631", "OFFICE-PC"}
            << app::HostInfo{"Windows 11", R"t("Windows 11 Version 23H2" 10.0 (Build 22631))t", "OFFICE-PC"};
        QTest::newRow("Windows 10")
            << app::SystemDescription{"windows", "Windows 10 Version 22H2", "winnt", "10.0.19045", "OFFICE-PC"}
            << app::HostInfo{"Windows 10", R"t("Windows 10 Version 22H2" 10.0 (Build 19045))t", "OFFICE-PC"};
        // A Linux build number that happens to be high never makes it Windows.
        QTest::newRow("Debian") << app::SystemDescription{"debian", "Debian GNU/Linux 12 (bookworm)", "Linux",
                                                          "6.1.0-22631-amd64", "office-pc"}
                                << app::HostInfo{"Debian GNU/Linux 12 (bookworm)", "Linux 6.1.0-22631-amd64", "office-pc"};
    }

    void theWindowsRuleOnlyOnWindows()
    {
        QFETCH(app::SystemDescription, system);
        QFETCH(app::HostInfo, host);
        QCOMPARE(app::hostInfoFor(system), host);
    }

    void thisLinuxSystemNamesItsDistributionAndKernel()
    {
        // Compares against files that exist only on Linux.
        if (QSysInfo::kernelType() != QLatin1String("linux"))
            QSKIP("Linux only");
        QFile osRelease(QStringLiteral("/etc/os-release"));
        QFile kernelRelease(QStringLiteral("/proc/sys/kernel/osrelease"));
        QVERIFY(osRelease.open(QIODevice::ReadOnly) && kernelRelease.open(QIODevice::ReadOnly));
        // Multiline mode lets ^ and $ match each line. The optional quotes around the value are
        // left outside the captured text.
        const QRegularExpressionMatch prettyName =
            QRegularExpression(QStringLiteral("^PRETTY_NAME=\"?([^\"\\n]*)\"?$"), QRegularExpression::MultilineOption)
                .match(QString::fromUtf8(osRelease.readAll()));
        QVERIFY(prettyName.hasMatch());

        const app::HostInfo host = app::currentHostInfo();
        QCOMPARE(host.os, prettyName.captured(1));
        // The file ends with a newline, which trimmed removes before "Linux " is prepended.
        QCOMPARE(host.osVersion, QStringLiteral("Linux ") + QString::fromUtf8(kernelRelease.readAll()).trimmed());
        QCOMPARE(host.hostname, QSysInfo::machineHostName());
    }
};

// Runs without a GUI application, since none of these checks opens a window.
QTEST_GUILESS_MAIN(HostInfoTest)
#include "tst_host_info.moc"
