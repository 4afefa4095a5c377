/*
 * Shows a non-blocking file dialog and hands the chosen paths back through a coroutine. pickFiles
 * builds the dialog, opens it and awaits its finished signal. A unique_ptr owns the dialog with a
 * deleter that calls deleteLater. That way the dialog is not destroyed while one of its own
 * signals may still be running.
 */
#include "app/ui/file_dialog_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWindow>
#include <memory>

#include <qcoro/qcorosignal.h>

namespace app {

namespace {
// unique_ptr's deleter, used for the dialog.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// "images (*.jpg *.jpeg ...)", as the dialog's filter box lists a group.
QStringList nameFilters(const QList<FilePicker::FilterGroup> &groups)
{
    QStringList filters;
    for (const FilePicker::FilterGroup &group : groups) {
        QStringList patterns;
        for (const QString &extension : group.extensions)
            patterns << QStringLiteral("*.") + extension;
        // E.g. the label "images" with the extensions jpg and png gives "images (*.jpg *.png)".
        filters << QStringLiteral("%1 (%2)").arg(group.label, patterns.join(QLatin1Char(' ')));
    }
    return filters;
}
}  // namespace

QString pickerStartFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // An empty location, or one that is not an existing folder, falls back to the home folder.
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

FileDialogPicker::FileDialogPicker(std::function<QWindow *()> parentWindow) : _parentWindow(std::move(parentWindow))
{
}

QCoro::Task<QStringList> FileDialogPicker::pickFiles(QList<FilterGroup> filterGroups)
{
    const std::unique_ptr<QFileDialog, DeleteLater> dialog(new QFileDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setDirectory(pickerStartFolder());
    // With no groups, the dialog keeps its default filter.
    if (!filterGroups.isEmpty())
        dialog->setNameFilters(nameFilters(filterGroups));
    // The parent is asked for only now, when the dialog opens, and a null parent leaves the dialog
    // without one.
    if (QWindow *parent = _parentWindow ? _parentWindow() : nullptr) {
        dialog->winId();  // makes the native window that the transient parent is set on
        dialog->windowHandle()->setTransientParent(parent);
    }
    // Application modal: the program's other windows take no input while it is open, although the
    // event loop keeps running.
    dialog->setWindowModality(Qt::ApplicationModal);

    // The awaiter is made before open, so a finished signal emitted early is not missed.
    auto finished = qCoro(dialog.get(), &QFileDialog::finished);
    dialog->open();
    const int result = co_await finished;
    // Rejecting or closing the dialog gives an empty list, the same result as choosing nothing.
    if (result != QDialog::Accepted)
        co_return QStringList();
    co_return dialog->selectedFiles();
}

}  // namespace app
