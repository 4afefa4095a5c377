/*
 * Checks RoundedImage's asynchronous picture loading. Solid-colour pictures are written into a
 * temporary folder; then an item size and a source are set, and the case waits for picture(). It
 * covers the decoded size relative to the item, a later source overriding an earlier decode
 * whichever ends first, and a missing file giving a null picture with a single change signal.
 */
#include "app/ui/rounded_image.h"

#include <QFutureWatcher>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns an empty string when saving fails, so callers verify the path before use; the file
// format follows the name's extension.
QString savedPicture(const QTemporaryDir &dir, const QString &name, QSize size, Qt::GlobalColor colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    const QString path = dir.filePath(name);
    return picture.save(path) ? path : QString();
}

}  // namespace

class RoundedImageTest : public QObject {
    Q_OBJECT
private slots:
    // A phone photo shown as a thumbnail is held at the thumbnail's size, never the photo's.
    void thePictureIsDecodedOnlyAsLargeAsItIsShown_data()
    {
        QTest::addColumn<QSize>("file");
        QTest::addColumn<QSize>("item");
        QTest::addColumn<QSize>("held");
        // 4000x3000 into 64x64 keeps the aspect with the short side at 64: 4000*64/3000 = 85.3,
        // held as 85x64. Likewise 1200x2400 gives 64x128, and 40x30 is never enlarged.
        QTest::newRow("landscape photo, square thumbnail") << QSize(4000, 3000) << QSize(64, 64) << QSize(85, 64);
        QTest::newRow("portrait photo, square thumbnail") << QSize(1200, 2400) << QSize(64, 64) << QSize(64, 128);
        QTest::newRow("logo in a larger item stays as it is") << QSize(40, 30) << QSize(90, 90) << QSize(40, 30);
    }
    void thePictureIsDecodedOnlyAsLargeAsItIsShown()
    {
        QFETCH(QSize, file);
        QFETCH(QSize, item);
        QFETCH(QSize, held);
        QTemporaryDir dir;
        const QString path = savedPicture(dir, "picture.jpg", file, Qt::darkCyan);
        QVERIFY(!path.isEmpty());

        app::RoundedImage image;
        // The size is set before the source so the decode knows the target it scales to.
        image.setSize(item);
        // Given as a file URL here, while the other cases pass plain paths.
        image.setSource(QUrl::fromLocalFile(path).toString());
        // QTRY because decoding finishes off the calling thread.
        QTRY_VERIFY(!image.picture().isNull());
        QCOMPARE(image.picture().size(), held);
    }

    // Pictures picked one after the other: only the last one shows, whatever order the decodes end in.
    void aNewerSourceWinsOverAnEarlierDecode()
    {
        QTemporaryDir dir;
        const QString large = savedPicture(dir, "large.png", QSize(3000, 3000), Qt::red);
        const QString small = savedPicture(dir, "small.png", QSize(20, 10), Qt::blue);
        QVERIFY(!large.isEmpty() && !small.isEmpty());

        app::RoundedImage image;
        image.setSize(QSizeF(64, 64));
        QSignalSpy pictures(&image, &app::RoundedImage::pictureChanged);
        // The large picture is set first and replaced at once; its decode is expected to take
        // longer than the small one's.
        image.setSource(large);
        image.setSource(small);
        QTRY_COMPARE(pictures.size(), 1);
        // No watcher children left means the large decode has finished too, so the count check
        // after it proves its late result was dropped.
        QTRY_VERIFY(image.findChildren<QFutureWatcherBase *>().isEmpty());  // the large decode has ended too
        QCOMPARE(pictures.size(), 1);
        QCOMPARE(image.picture().size(), QSize(20, 10));
        // The blue pixel confirms the small picture, not the red one, is shown.
        QCOMPARE(image.picture().pixelColor(5, 5), QColor(Qt::blue));
    }

    void aMissingFileShowsNothing()
    {
        app::RoundedImage image;
        image.setSize(QSizeF(64, 64));
        QSignalSpy pictures(&image, &app::RoundedImage::pictureChanged);
        image.setSource(QStringLiteral("/nonexistent/picture.png"));
        // A failed load still emits exactly once, leaving the picture null.
        QTRY_COMPARE(pictures.size(), 1);
        QVERIFY(image.picture().isNull());
    }
};

QTEST_MAIN(RoundedImageTest)
#include "tst_rounded_image.moc"
