/*
 * Tests WindowManager wrapped around a QQuickWindow, together with the app's startWindowSetUp, on
 * a real display; the whole class is skipped when no display is available. init builds a fresh
 * window and manager for each case, and cleanup drops the manager before the window. The cases
 * cover the options the set-up applies, close requests with and without preventClose, adding and
 * removing listeners, minimise, show and hide, destroy, and the manager's behaviour once its
 * window object is deleted.
 */
#include "app/ui/window_setup.h"
#include "platform/ui/screen_retriever.h"
#include "platform/ui/window_manager.h"
#include "tests/support/display_test.h"
#include "tests/support/event_waits.h"

#include <QCursor>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <memory>

using platform::WindowEvent;
using platform::WindowManager;

namespace {
// Records each event in arrival order, so a test can check which ones came.
struct RecordingListener : platform::WindowListener {
    QList<WindowEvent> events;
    void onWindowEvent(WindowEvent event) override { events.append(event); }
};
}  // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<WindowManager> _manager;

private slots:
    void initTestCase() { MORVANTIS_SKIP_WITHOUT_DISPLAY(); }

    void init()
    {
        _window = std::make_unique<QQuickWindow>();
        _manager = std::make_unique<WindowManager>(_window.get());
    }

    void cleanup()
    {
        // The manager goes first because it was handed the window's raw pointer.
        _manager.reset();
        _window.reset();
    }

    void setUpAppliesTheOptionsThenShowsTheWindow()
    {
        // A hidden window in states the set-up must undo, and the cursor on the screen's lower right.
        _window->resize(200, 200);
        _window->setWindowStates(Qt::WindowMaximized | Qt::WindowFullScreen);
        QScreen *screen = QGuiApplication::primaryScreen();
        // With the cursor near the lower right corner, a window placed at the cursor instead of
        // centred fails the position check.
        QCursor::setPos(screen, screen->geometry().bottomRight() - QPoint(5, 5));

        app::startWindowSetUp(*_manager);
        // The window is still hidden right after the call; it is shown later from the event loop,
        // which QTRY_VERIFY keeps running.
        QVERIFY2(!_window->isVisible(), "the set-up waits for the window to be ready");
        QTRY_VERIFY(_window->isVisible());

        QCOMPARE(_manager->size(), QSize(420, 760));
        QCOMPARE(_manager->minimumSize(), QSize(380, 640));
        QCOMPARE(_manager->title(), QStringLiteral("Morvantis Computer"));
        QCOMPARE(_manager->backgroundColor(), QColor(255, 255, 255, 255));
        QCOMPARE(_manager->titleBarStyle(), platform::TitleBarStyle::Normal);
        QVERIFY(!_manager->isSkipTaskbar());
        QVERIFY(!_manager->isFullScreen());
        QVERIFY(!_manager->isMaximized());
        QVERIFY(_manager->isPreventClose());
        const QRect area = screen->availableGeometry();
        // Centred in the work area: on a 1920x1040 area at (0,0) the window lands at
        // ((1920-420)/2, (1040-760)/2) = (750, 140).
        QCOMPARE(_manager->position(),
                 QPoint(area.x() + (area.width() - 420) / 2, area.y() + (area.height() - 760) / 2));
    }

    void preventCloseKeepsTheWindowOpenAndTellsTheListeners()
    {
        RecordingListener listener;
        _manager->addListener(&listener);
        _manager->show();
        QTRY_VERIFY(_window->isExposed());

        _manager->setPreventClose(true);
        // close returns false because the request is refused.
        QVERIFY(!_window->close());
        QTRY_VERIFY(listener.events.contains(WindowEvent::Close));
        QVERIFY(_window->isVisible());
        // A non-null handle shows the native window was kept, not only re-shown.
        QVERIFY(_window->handle());

        // Without it the close request closes the window; the listeners still hear of it.
        listener.events.clear();
        _manager->setPreventClose(false);
        // With preventClose off the same request is accepted and the window closes.
        QVERIFY(_window->close());
        QTRY_VERIFY(listener.events.contains(WindowEvent::Close));
        QVERIFY(!_window->isVisible());
    }

    void removedListenersHearNothing()
    {
        RecordingListener kept;
        RecordingListener removed;
        _manager->addListener(&kept);
        _manager->addListener(&removed);
        // The listener is removed before any event, so any record in it would come from a stale
        // registration.
        _manager->removeListener(&removed);
        _manager->setPreventClose(true);
        _manager->show();
        _window->close();
        QTRY_VERIFY(kept.events.contains(WindowEvent::Close));
        QVERIFY(removed.events.isEmpty());
    }

    void showRestoresAMinimisedWindowAndHideHidesIt()
    {
        _manager->show();
        QTRY_VERIFY(_window->isExposed());
        _manager->minimize();
        QVERIFY(_manager->isMinimized());
        _manager->show();
        QVERIFY(!_manager->isMinimized());
        QVERIFY(_window->isVisible());
        _manager->hide();
        QVERIFY(!_manager->isVisible());
    }

    void destroyClosesEvenWithPreventClose()
    {
        RecordingListener listener;
        _manager->addListener(&listener);
        QSignalSpy destroyed(_manager.get(), &WindowManager::windowDestroyed);
        _manager->setPreventClose(true);
        _manager->show();
        QTRY_VERIFY(_window->isExposed());

        // destroy bypasses preventClose and emits windowDestroyed once, before returning.
        _manager->destroy();
        QCOMPARE(destroyed.count(), 1);
        QVERIFY(!_window->isVisible());
        QVERIFY(!_window->handle());
        // Running the queued events first means a late Close event would already have arrived
        // before the check.
        QVERIFY(testing_support::runQueuedEvents());
        QVERIFY2(!listener.events.contains(WindowEvent::Close), "destroying is no close request");
    }

    void aWindowThatIsGoneFailsEveryOperation()
    {
        // With the window deleted under the manager, each call must throw WindowManagerError
        // instead of using the deleted object.
        _window.reset();
        QVERIFY_THROWS_EXCEPTION(platform::WindowManagerError, _manager->ensureInitialized());
        QVERIFY_THROWS_EXCEPTION(platform::WindowManagerError, _manager->show());
        QVERIFY_THROWS_EXCEPTION(platform::WindowManagerError, _manager->isPreventClose());
    }
};

MORVANTIS_DISPLAY_TEST_MAIN(WindowManagerTest)
#include "tst_window_manager.moc"
