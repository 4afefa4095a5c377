/*
 * Answers each file pick from a queue the test fills, optionally after waiting for release, and
 * records every request.
 */
#include "tests/support/fake_file_picker.h"

#include <stdexcept>

#include <qcoro/qcorosignal.h>

namespace testing_support {

QCoro::Task<QStringList> FakeFilePicker::pickFiles(QList<FilterGroup> filterGroups)
{
    picksAsked.append(filterGroups);
    if (holdAnswers) {
        auto release = qCoro(this, &FakeFilePicker::released);
        co_await release;
    }
    // A held pick checks failure only after release, so a test can set it meanwhile.
    if (failure)
        throw std::runtime_error(failure->toStdString());
    co_return answers.isEmpty() ? QStringList() : answers.takeFirst();
}

}  // namespace testing_support
