#pragma once

#include <QString>
#include <exception>
#include <memory>

#include <qcoro/qcorotask.h>

namespace testing_support {

// A task started the way a button starts one, without waiting for it, whose end a test can check meanwhile.
class BackgroundRun {
public:
    explicit BackgroundRun(QCoro::Task<void> task);

    bool isDone() const { return _state->done; }
    // Its failure's text, or empty.
    QString failure() const;

private:
    struct State {
        bool done = false;
        std::exception_ptr failure;
    };
    static QCoro::Task<void> follow(QCoro::Task<void> task, std::shared_ptr<State> state);

    std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace testing_support
