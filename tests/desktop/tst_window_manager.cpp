#include "app/window_setup.h"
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
struct RecordingListener : platform::WindowListener {
    QList<WindowEvent> events;
    void onWindowEvent(WindowEvent event) override { events.append(event); }
};
}  // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<WindowManager> m_manager;

private slots:
    void initTestCase() { MORVANTIS_SKIP_WITHOUT_DISPLAY(); }

    void init()
    {
        m_window = std::make_unique<QQuickWindow>();
        m_manager = std::make_unique<WindowManager>(m_window.get());
    }

    void cleanup()
    {
        m_manager.reset();
        m_window.reset();
    }

    void setUpAppliesTheOptionsThenShowsTheWindow()
    {
        // A hidden window in states the set-up must undo, and the cursor on the screen's lower right.
        m_window->resize(200, 200);
        m_window->setWindowStates(Qt::WindowMaximized | Qt::WindowFullScreen);
        QScreen *screen = QGuiApplication::primaryScreen();
        QCursor::setPos(screen, screen->geometry().bottomRight() - QPoint(5, 5));

        app::startWindowSetUp(*m_manager);
        QVERIFY2(!m_window->isVisible(), "the set-up waits for the window to be ready");
        QTRY_VERIFY(m_window->isVisible());

        QCOMPARE(m_manager->size(), QSize(420, 760));
        QCOMPARE(m_manager->minimumSize(), QSize(380, 640));
        QCOMPARE(m_manager->title(), QStringLiteral("Morvantis Computer"));
        QCOMPARE(m_manager->backgroundColor(), QColor(255, 255, 255, 255));
        QCOMPARE(m_manager->titleBarStyle(), platform::TitleBarStyle::Normal);
        QVERIFY(!m_manager->isSkipTaskbar());
        QVERIFY(!m_manager->isFullScreen());
        QVERIFY(!m_manager->isMaximized());
        QVERIFY(m_manager->isPreventClose());
        const QRect area = screen->availableGeometry();
        QCOMPARE(m_manager->position(),
                 QPoint(area.x() + (area.width() - 420) / 2, area.y() + (area.height() - 760) / 2));
    }

    void preventCloseKeepsTheWindowOpenAndTellsTheListeners()
    {
        RecordingListener listener;
        m_manager->addListener(&listener);
        m_manager->show();
        QTRY_VERIFY(m_window->isExposed());

        m_manager->setPreventClose(true);
        QVERIFY(!m_window->close());
        QTRY_VERIFY(listener.events.contains(WindowEvent::Close));
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->handle());

        // Without it the close request closes the window; the listeners still hear of it.
        listener.events.clear();
        m_manager->setPreventClose(false);
        QVERIFY(m_window->close());
        QTRY_VERIFY(listener.events.contains(WindowEvent::Close));
        QVERIFY(!m_window->isVisible());
    }

    void removedListenersHearNothing()
    {
        RecordingListener kept;
        RecordingListener removed;
        m_manager->addListener(&kept);
        m_manager->addListener(&removed);
        m_manager->removeListener(&removed);
        m_manager->setPreventClose(true);
        m_manager->show();
        m_window->close();
        QTRY_VERIFY(kept.events.contains(WindowEvent::Close));
        QVERIFY(removed.events.isEmpty());
    }

    void showRestoresAMinimisedWindowAndHideHidesIt()
    {
        m_manager->show();
        QTRY_VERIFY(m_window->isExposed());
        m_manager->minimize();
        QVERIFY(m_manager->isMinimized());
        m_manager->show();
        QVERIFY(!m_manager->isMinimized());
        QVERIFY(m_window->isVisible());
        m_manager->hide();
        QVERIFY(!m_manager->isVisible());
    }

    void destroyClosesEvenWithPreventClose()
    {
        RecordingListener listener;
        m_manager->addListener(&listener);
        QSignalSpy destroyed(m_manager.get(), &WindowManager::windowDestroyed);
        m_manager->setPreventClose(true);
        m_manager->show();
        QTRY_VERIFY(m_window->isExposed());

        m_manager->destroy();
        QCOMPARE(destroyed.count(), 1);
        QVERIFY(!m_window->isVisible());
        QVERIFY(!m_window->handle());
        QVERIFY(testing_support::runQueuedEvents());
        QVERIFY2(!listener.events.contains(WindowEvent::Close), "destroying is no close request");
    }

    void aWindowThatIsGoneFailsEveryOperation()
    {
        m_window.reset();
        QVERIFY_THROWS_EXCEPTION(platform::WindowManagerError, m_manager->ensureInitialized());
        QVERIFY_THROWS_EXCEPTION(platform::WindowManagerError, m_manager->show());
        QVERIFY_THROWS_EXCEPTION(platform::WindowManagerError, m_manager->isPreventClose());
    }
};

MORVANTIS_DISPLAY_TEST_MAIN(WindowManagerTest)
#include "tst_window_manager.moc"
