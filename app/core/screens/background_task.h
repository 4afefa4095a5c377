#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace app {

// Runs task to its end with nobody awaiting it, as a view's button does: a failure that the task does not
// handle itself is written to the debug output after failureLabel instead of being lost.
void runInBackground(QCoro::Task<void> task, QString failureLabel);

}  // namespace app
