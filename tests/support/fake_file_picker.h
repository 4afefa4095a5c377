#pragma once

#include "app/core/screens/file_picker.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <optional>

namespace testing_support {

// A file picker that answers with the paths a test queued: at once, or once the test releases it.
class FakeFilePicker final : public QObject, public app::FilePicker {
    Q_OBJECT
public:
    // The answers, one per pick in order; a pick past the last one is a cancel.
    QList<QStringList> answers;
    // When set, every pick fails with this text.
    std::optional<QString> failure;
    // When true, a pick answers only at release().
    bool holdAnswers = false;
    // The filter groups of every pick asked for.
    QList<QList<FilterGroup>> picksAsked;

    QCoro::Task<QStringList> pickFiles(QList<FilterGroup> filterGroups) override;

    void release() { emit released(); }

signals:
    void released();
};

}  // namespace testing_support
