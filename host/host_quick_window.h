#pragma once

#include <QQuickWindow>

namespace host {

class NativeWindow;

// A top-level window of the host's window class. Its events go to the handler of the NativeWindow that
// owns it; the handler falls back on Qt's own processing through processDefault.
class HostQuickWindow final : public QQuickWindow {
    Q_OBJECT
public:
    HostQuickWindow(NativeWindow *owner, const QString &windowClass);
    ~HostQuickWindow() override;

    NativeWindow *owner() const { return _owner; }
    // The owner lets go of the window before it destroys it itself.
    void detachOwner() { _owner = nullptr; }

    QString windowClass() const { return _windowClass; }

    bool processDefault(QEvent *event) { return QQuickWindow::event(event); }

protected:
    bool event(QEvent *event) override;

private:
    NativeWindow *_owner;
    QString _windowClass;
};

}  // namespace host
