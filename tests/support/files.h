#pragma once

#include <QByteArray>
#include <QString>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Writes bytes to the file at path, creating missing folders; fails the running test when it cannot.
void writeFile(const QString &path, const QByteArray &bytes);

}  // namespace testing_support
