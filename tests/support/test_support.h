#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testing_support {

// A fresh folder for one test case, removed afterwards.
QString makeTempFolder(QTemporaryDir &dir);

}  // namespace testing_support
