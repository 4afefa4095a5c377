#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace app {

// The platform's picker of existing files. The views' layer supplies a dialog; tests supply their own.
class FilePicker {
public:
    // One named group of accepted file name extensions, without dots ("images": "jpg", "png", ...).
    struct FilterGroup {
        QString label;
        QStringList extensions;
    };

    virtual ~FilePicker() = default;

    // Lets the user choose any number of files; ends with their paths in the picker's order, or with an empty
    // list when the user cancels. Never blocks the event loop. A failure of the picker is thrown.
    virtual QCoro::Task<QStringList> pickFiles(QList<FilterGroup> filterGroups) = 0;
};

}  // namespace app
