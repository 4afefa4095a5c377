/*
 * Tests app::FileDialogPicker by driving the real QFileDialog it shows. Each test starts pickFiles
 * and polls the top-level widgets until that dialog is visible. It then acts on the dialog as a
 * user would, by selecting files and accepting or by rejecting, and awaits the picking task to
 * compare its result. The starting-folder test redirects HOME and XDG_CONFIG_HOME through a scoped
 * override so the expected folder lies inside a temporary directory.
 */
#include "app/ui/file_dialog_picker.h"
#include "tests/support/await.h"
#include "tests/support/display_test.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

using testing_support::await;

namespace {

// Returns the first visible QFileDialog among the top-level widgets, or null. A hidden dialog,
// such as one already closed, is skipped.
QFileDialog *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Sets an environment variable for a scope and puts back what was there.
class EnvironmentOverride {
public:
    // Records whether the variable was set, and its old value, before overwriting it, so the
    // destructor can tell an unset variable from one that was set to an empty value.
    EnvironmentOverride(const char *name, const QString &value)
        : _name(name), _wasSet(qEnvironmentVariableIsSet(name)), _old(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~EnvironmentOverride()
    {
        // A variable that did not exist before is removed again rather than left set to an empty
        // value.
        if (_wasSet)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    const char *_name;
    bool _wasSet;
    QByteArray _old;
};

}  // namespace

class FileDialogPickerTest : public QObject {
    Q_OBJECT

private slots:
    void theChosenFilesComeInTheDialogsOrder()
    {
        QTemporaryDir folder;
        for (const char *name : {"a.png", "b.jpg", "notes.txt"})
            QVERIFY(QFile(folder.filePath(name)).open(QIODevice::WriteOnly));
        app::FileDialogPicker picker;

        // The call returns at once: the dialog is open while the event loop goes on.
        auto picking = picker.pickFiles({{"images", {"jpg", "png"}}});
        QFileDialog *dialog = nullptr;
        // QTRY_VERIFY keeps processing events while it retries, which gives the dialog time to
        // appear. The extra parentheses mark the assignment as intended.
        QTRY_VERIFY((dialog = openDialog()));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // The filter name is followed by each extension as a glob, in the given order: "images"
        // with {"jpg", "png"} becomes "images (*.jpg *.png)".
        QCOMPARE(dialog->nameFilters(), QStringList{"images (*.jpg *.png)"});

        dialog->setDirectory(folder.path());
        // Quoted names separated by a space select several files at once. The result must keep
        // this order, b before a, rather than the folder's order.
        dialog->selectFile("\"b.jpg\" \"a.png\"");
        QMetaObject::invokeMethod(dialog, "accept");  // the Open button

        QCOMPARE(await(std::move(picking)), (QStringList{folder.filePath("b.jpg"), folder.filePath("a.png")}));
    }

    void theDialogOpensInThePicturesFolderElseAtHome_data()
    {
        QTest::addColumn<bool>("picturesExist");
        QTest::newRow("Pictures folder") << true;
        QTest::newRow("no Pictures folder") << false;
    }

    void theDialogOpensInThePicturesFolderElseAtHome()
    {
        QFETCH(bool, picturesExist);
        QTemporaryDir home;
        const EnvironmentOverride homeFolder("HOME", home.path());
        // No user-dirs.dirs there: the Pictures folder is ~/Pictures.
        const EnvironmentOverride configFolder("XDG_CONFIG_HOME", home.filePath(".config"));
        if (picturesExist)
            QVERIFY(QDir(home.path()).mkdir("Pictures"));
        app::FileDialogPicker picker;

        auto picking = picker.pickFiles({{"images", {"png"}}});
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()));
        // Read before rejecting, while the dialog still shows the folder it opened in.
        const QString opened = dialog->directory().absolutePath();
        // Rejecting ends the picking task, so the await below returns and no dialog is left open
        // for the next test.
        dialog->reject();
        await(std::move(picking));

        QCOMPARE(opened, picturesExist ? home.filePath("Pictures") : home.path());
        // The fallback must be the redirected home and never the process's current folder.
        QVERIFY(opened != QDir::currentPath());
    }

    void aCancelledDialogGivesNoFiles()
    {
        app::FileDialogPicker picker;
        auto picking = picker.pickFiles({{"images", {"png"}}});
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()));

        dialog->reject();

        // A cancel yields an empty list, not an error.
        QCOMPARE(await(std::move(picking)), QStringList());
    }
};

MORVANTIS_DISPLAY_TEST_MAIN(FileDialogPickerTest)
#include "tst_file_dialog_picker.moc"
