#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testing_support {

// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Writes bytes to the file at path, creating missing folders; fails the running test when it cannot.
void writeFile(const QString &path, const QByteArray &bytes);

// Every file below folder (hidden ones too), relative to it, sorted.
QStringList filesBelow(const QString &folder);

}  // namespace testing_support
