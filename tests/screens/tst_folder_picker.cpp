/*
 * Tests app::QtFolderPicker through the coroutine helper pick, which writes the picker's answer
 * into an Outcome, so the test body stays free to spin the event loop and inspect the open
 * QFileDialog meanwhile. The first test checks the dialog's setup: button label, mode, start
 * folder, window modality and transient parent. It also checks that timers keep firing while the
 * picker waits, and what comes back on accept and on cancel. The second test redirects HOME,
 * XDG_CONFIG_HOME and the working folder to check where the dialog opens when no usable initial
 * folder is given, and can save a screenshot of it.
 */
#include "app/ui/qt_folder_picker.h"
#include "tests/support/display_test.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

namespace {

// done turns true only once pickFolder's result has arrived; folder holds that result, which is
// nullopt for a cancel.
struct Outcome {
    bool done = false;
    std::optional<QString> folder;
};

// The tests never await the returned task. They poll outcome instead, so outcome must stay alive
// until done is set.
QCoro::Task<void> pick(app::FolderPicker &picker, std::optional<QString> initialFolder, Outcome *outcome)
{
    auto picking = picker.pickFolder(std::move(initialFolder), QStringLiteral("Select Folder"));
    outcome->folder = co_await picking;
    outcome->done = true;
}

QFileDialog *openChooser()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

}  // namespace

class FolderPickerTest : public QObject {
    Q_OBJECT

private slots:
    void theChooserWaitsOnTheEventLoopForTheUsersChoice_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("a folder chosen") << true;
        QTest::newRow("cancelled") << false;
    }
    void theChooserWaitsOnTheEventLoopForTheUsersChoice()
    {
        QFETCH(bool, accept);
        QTemporaryDir dir;
        const QString start = dir.filePath("Documents");
        const QString chosen = dir.filePath("Documents/Office Share");
        // mkpath creates both Documents and the nested folder, whose name contains a space.
        QVERIFY(QDir().mkpath(chosen));
        QWindow programWindow;
        programWindow.resize(420, 760);
        programWindow.show();
        // The picker asks this function for the window to attach the dialog to; the
        // transient-parent check below compares against the same window.
        app::QtFolderPicker picker([&programWindow] { return &programWindow; });
        Outcome outcome;
        pick(picker, start, &outcome);

        QFileDialog *chooser = nullptr;
        QTRY_VERIFY((chooser = openChooser()));
        QCOMPARE(chooser->labelText(QFileDialog::Accept), QStringLiteral("Select Folder"));
        QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
        // Both sides are made canonical so that a symbolic link in the temporary path does not
        // make equal folders compare different.
        QCOMPARE(QDir(chooser->directory()).canonicalPath(), QDir(start).canonicalPath());
        QCOMPARE(chooser->windowModality(), Qt::WindowModal);
        QCOMPARE(chooser->windowHandle()->transientParent(), &programWindow);

        // Timers (and with them uploads and the dashboard) go on while it is open.
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        // Three ticks of a 10 ms timer show the event loop is running, while outcome.done staying
        // false shows the picker is still waiting instead of having returned.
        QTRY_VERIFY(ticks >= 3);
        QVERIFY(!outcome.done);

        if (accept) {
            // The user opens the folder and confirms it.
            chooser->setDirectory(chosen);
            // QDialog::accept is public and virtual, so this cast reaches QFileDialog's own
            // accept, which takes the current directory as the choice.
            static_cast<QDialog *>(chooser)->accept();  // as the confirm button does
        } else {
            chooser->reject();
        }
        QTRY_VERIFY(outcome.done);
        if (accept)
            QCOMPARE(outcome.folder, std::optional<QString>(chosen));
        else
            QCOMPARE(outcome.folder, std::nullopt);
        // The dialog must be gone once the result is in, or the next test would find it through
        // openChooser.
        QTRY_VERIFY(!openChooser());
    }

    // No storage folder known: the chooser opens where the user keeps pictures, else at home, never in the
    // program's working folder.
    void withoutAnInitialFolderTheChooserOpensInPicturesElseHome_data()
    {
        QTest::addColumn<bool>("picturesExists");
        QTest::addColumn<std::optional<QString>>("initialFolder");
        QTest::newRow("none, Pictures exists") << true << std::optional<QString>();
        QTest::newRow("none, no Pictures") << false << std::optional<QString>();
        // An empty string counts the same as no folder.
        QTest::newRow("empty, Pictures exists") << true << std::optional<QString>(QString());
    }
    void withoutAnInitialFolderTheChooserOpensInPicturesElseHome()
    {
        QFETCH(bool, picturesExists);
        QFETCH(std::optional<QString>, initialFolder);
        QTemporaryDir home;
        QTemporaryDir workingFolder;
        // The old values are restored by the scope guard below on every exit, including the early
        // return of a failed check.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const QString oldWorking = QDir::currentPath();
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));  // no user-dirs.dirs there
        // A temporary working folder that differs from home makes a dialog opening there fail the
        // comparison below.
        QDir::setCurrent(workingFolder.path());
        auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
            QDir::setCurrent(oldWorking);
        });
        if (picturesExists)
            QVERIFY(QDir(home.path()).mkdir("Pictures"));

        // Built without a window function, unlike the first test.
        app::QtFolderPicker picker;
        Outcome outcome;
        pick(picker, initialFolder, &outcome);
        QFileDialog *chooser = nullptr;
        QTRY_VERIFY((chooser = openChooser()));
        const QString expected = picturesExists ? home.filePath("Pictures") : home.path();
        QCOMPARE(QDir(chooser->directory()).canonicalPath(), QDir(expected).canonicalPath());
        // What the user sees, kept with the views' screenshots.
        const QString shots = qEnvironmentVariable("MORVANTIS_SCREENSHOT_DIR");
        if (!shots.isEmpty() && QDir().mkpath(shots)) {
            // Runs of non-word characters in the data tag become one underscore: "none, Pictures
            // exists" gives "none_Pictures_exists".
            const QString name = QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
            chooser->grab().save(shots + "/folder_picker_" + name + ".png");
        }
        chooser->reject();
        QTRY_VERIFY(outcome.done);
        QTRY_VERIFY(!openChooser());
    }
};

MORVANTIS_DISPLAY_TEST_MAIN(FolderPickerTest)
#include "tst_folder_picker.moc"
