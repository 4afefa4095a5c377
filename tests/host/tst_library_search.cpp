#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The library search path of one ELF file, from its dynamic section: RUNPATH or RPATH entries, empty ones kept.
std::optional<QStringList> searchPathOf(const QString &file)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), QStringLiteral("--wide"), file});
    if (!readelf.waitForFinished(10000) || readelf.exitCode() != 0)
        return std::nullopt;
    static const QRegularExpression entry(QStringLiteral(R"(\((?:RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[(.*)\])"));
    const QRegularExpressionMatch match = entry.match(QString::fromLocal8Bit(readelf.readAllStandardOutput()));
    if (!match.hasMatch())
        return QStringList();
    return match.captured(1).split(QLatin1Char(':'));
}

}  // namespace

class LibrarySearchTest : public QObject {
    Q_OBJECT
private slots:
    // Started by the autostart entry or from a shell, the program's working folder can be anything: a library
    // planted there must never be loaded, nor one from the folder it was built in.
    void shippedFilesSearchOnlyBesideThemselves()
    {
        QStringList files{QStringLiteral(HOST_EXECUTABLE)};
        for (const QFileInfo &library : QDir(QStringLiteral(HOST_DATA_DIR)).entryInfoList({"*.so"}, QDir::Files))
            files << library.filePath();
        QVERIFY(files.size() > 1);
        for (const QString &file : std::as_const(files)) {
            const std::optional<QStringList> path = searchPathOf(file);
            QVERIFY2(path, qPrintable(file));
            for (const QString &entry : *path)
                QVERIFY2(entry.startsWith(QLatin1String("$ORIGIN")), qPrintable(file + ": \"" + entry + '"'));
        }
    }
};

QTEST_GUILESS_MAIN(LibrarySearchTest)
#include "tst_library_search.moc"
