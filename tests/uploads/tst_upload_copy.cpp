// The copy that files an upload when no rename can: inside the file system on one, by the kernel from
// another. Either way the copy has the source's bytes and holes, and a copy that fails half-way leaves
// the source and the earlier file as they were and nothing beside them.

#include "app/core/services/upload_files.h"
#include "tests/support/files.h"
#include "tests/support/upload_requests.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::chunkBytes;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Limits the size of files that this process writes while it lives; a write beyond fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_saved);
        _savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, _saved.rlim_max};
        _set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _savedHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return _set; }

private:
    rlimit _saved{};
    void (*_savedHandler)(int) = nullptr;
    bool _set = false;
};

struct Piece {
    qint64 offset;
    QByteArray bytes;
};

// A file of size bytes with the pieces written and holes everywhere else.
void writeSparse(const QString &path, qint64 size, const QList<Piece> &pieces)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const Piece &piece : pieces) {
        QVERIFY(file.seek(piece.offset));
        QCOMPARE(file.write(piece.bytes), piece.bytes.size());
    }
    QVERIFY(file.resize(size));
}

qint64 allocatedBytes(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_blocks) * 512 : -1;
}

}  // namespace

class UploadCopyTest : public QObject {
    Q_OBJECT

    QTemporaryDir _target;
    std::unique_ptr<QTemporaryDir> _sourceFolder;

    // The folder of the source: beside the target, or on another file system when asked and possible.
    bool makeSourceFolder(bool otherFileSystem)
    {
        QString root = QDir::tempPath();
        if (otherFileSystem) {
            root = testing_support::otherFileSystemRoot(_target.path());
            if (root.isEmpty())
                return false;
        }
        _sourceFolder = std::make_unique<QTemporaryDir>(root + "/upload-copy-XXXXXX");
        return _sourceFolder->isValid();
    }

    void addRows()
    {
        QTest::addColumn<bool>("otherFileSystem");
        QTest::newRow("same file system") << false;
        QTest::newRow("from another file system") << true;
    }

private slots:
    void cleanup() { _sourceFolder.reset(); }

    void aCopyHasTheSourcesBytesAndHoles_data() { addRows(); }

    void aCopyHasTheSourcesBytesAndHoles()
    {
        QFETCH(bool, otherFileSystem);
        if (!makeSourceFolder(otherFileSystem))
            QSKIP("no second file system (/dev/shm) for the source");
        const QString source = QDir(_sourceFolder->path()).filePath("upload");
        const QString destination = QDir(_target.path()).filePath("survey/VID_1.mp4");
        // Data at the start, in the middle (ending off a block boundary) and holes between and at the end.
        const QList<Piece> pieces{{0, chunkBytes(1, kMiB)}, {16 * kMiB, chunkBytes(2, kMiB + 123)}};
        constexpr qint64 kSize = 48 * kMiB;
        writeSparse(source, kSize, pieces);

        const upload_files::PreparedSource prepared = upload_files::prepareSource(source, QFileInfo(destination).path());
        QCOMPARE(prepared.besideTarget, !otherFileSystem);
        const QString incoming = upload_files::incomingPath(destination, "id-1");
        const upload_files::FileIdentity copy = upload_files::copyToIncoming(source, incoming, EXDEV);
        upload_files::commitIncoming(incoming, destination, source);

        QVERIFY(upload_files::isFiledAs(destination, copy));
        QVERIFY(!QFileInfo::exists(source));
        QVERIFY(!QFileInfo::exists(incoming));
        QByteArray expected(kSize, '\0');
        for (const Piece &piece : pieces)
            expected.replace(piece.offset, piece.bytes.size(), piece.bytes);
        QVERIFY(readFile(destination) == expected);
        QVERIFY2(allocatedBytes(destination) < 8 * kMiB, qPrintable(QString::number(allocatedBytes(destination))));
    }

    void aFailedCopyLeavesTheSourceAndTheEarlierFile_data() { addRows(); }

    // The target's file system fills up half-way through the copy.
    void aFailedCopyLeavesTheSourceAndTheEarlierFile()
    {
        QFETCH(bool, otherFileSystem);
        if (!makeSourceFolder(otherFileSystem))
            QSKIP("no second file system (/dev/shm) for the source");
        const QString source = QDir(_sourceFolder->path()).filePath("upload");
        const QString destination = QDir(_target.path()).filePath("VID_1.mp4");
        const QByteArray content = chunkBytes(3, 3 * kMiB);
        writeFile(source, content);
        writeFile(destination, "an earlier video");
        const QString incoming = upload_files::incomingPath(destination, "id-1");

        {
            const FileSizeLimit limit(kMiB);
            QVERIFY(limit.isSet());
            QVERIFY_THROWS_EXCEPTION(upload_files::FileError, upload_files::copyToIncoming(source, incoming, EXDEV));
        }
        QVERIFY(!QFileInfo::exists(incoming));
        QVERIFY(readFile(source) == content);
        QCOMPARE(readFile(destination), "an earlier video");
        QCOMPARE(QDir(_target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"VID_1.mp4"});
    }
};

QTEST_GUILESS_MAIN(UploadCopyTest)
#include "tst_upload_copy.moc"
