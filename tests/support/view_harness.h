#pragma once

#include "app/ui/shell.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QStringList>
#include <chrono>
#include <memory>

namespace app {
class AppContext;
}

namespace testing_support {

// The screens' frame in a window of its own, as the program shows it, over a test's application parts:
// what a view shows can be read as text, its QML warnings are collected and it can be saved as a picture.
class ViewHarness {
public:
    static constexpr QSize kWindowSize{420, 760};
    // Long enough for animations and the first frames of images.
    static constexpr std::chrono::milliseconds kSettle{300};

    explicit ViewHarness(app::AppContext &context, QSize size = kWindowSize);
    ~ViewHarness();

    QQuickWindow &window() { return *_window; }
    app::Shell &shell() { return *_shell; }

    // The texts of every visible item (labels, buttons, fields), in the order of the item tree.
    QStringList visibleTexts() const;
    // True once some visible item shows exactly text.
    bool shows(const QString &text) const;
    // The first item of the visual tree with this objectName, or null.
    QQuickItem *item(const QString &objectName) const;
    // QML warnings and errors since the harness was made.
    QStringList warnings() const { return _warnings; }
    // Lets the scene settle for a while (0: not at all, to catch a passing state) and saves what the window shows
    // as "<name>.png" in the screenshots folder of the build (MORVANTIS_SCREENSHOT_DIR); gives the file's path.
    QString screenshot(const QString &name, std::chrono::milliseconds settle = kSettle);
    // Ends the window and then the screens' frame, as the program's end may; warnings are still collected.
    void closeWindowThenUnload()
    {
        _window.reset();
        _shell.reset();
    }

private:
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<app::Shell> _shell;
    QStringList _warnings;
};

}  // namespace testing_support
