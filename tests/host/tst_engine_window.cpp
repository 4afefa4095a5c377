/*
 * Drives host::EngineWindow inside the test process with the fake application library. The tests
 * check that: opening keeps the window hidden until the engine has drawn; an activation message
 * shows, restores and activates a hidden window; messages a top-level delegate claims go no
 * further; a broken library makes openWindow fail with a logged reason; closing drops the view
 * controller, engine and native window; and the window class stays registered only while a native
 * window lives. FAKE_APP_* variables are set just around an opening and cleared afterwards, so
 * they shape only that window's library.
 */
#include "host/activation.h"
#include "host/engine/engine_project.h"
#include "host/engine_window.h"
#include "host/window_class_registry.h"

#include "platform/engine/engine_events.h"
#include "tests/support/captured_output.h"
#include "tests/support/event_waits.h"
#include "tests/support/files.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Position and size handed to openWindow by every test here.
const QPoint kOrigin(10, 10);
const QSize kSize(1280, 720);

host::EngineProject projectWith(const QString &appLibrary)
{
    host::EngineProject project;
    project.appLibraryPath = appLibrary;
    return project;
}

// Opens the window with the test application library and lets the engine start.
std::unique_ptr<host::EngineWindow> openedWindow()
{
    // FAKE_APP_LIBRARY is a path given by the build. The helper returns null when openWindow
    // fails, so every caller verifies the pointer first.
    auto window = std::make_unique<host::EngineWindow>(projectWith(QStringLiteral(FAKE_APP_LIBRARY)));
    if (!window->openWindow(QStringLiteral("Morvantis Computer"), kOrigin, kSize))
        return nullptr;
    return window;
}

void postActivation(QWindow *window)
{
    // A plain QEvent whose type is host::activationMessageId(), posted so it is handled by the
    // event loop rather than sent directly.
    QCoreApplication::postEvent(window, new QEvent(QEvent::Type(host::activationMessageId())));
}
}  // namespace

class EngineWindowTest : public QObject {
    Q_OBJECT
private slots:
    void createdHiddenAndShownAfterTheEnginesFrame()
    {
        auto window = openedWindow();
        QVERIFY(window);
        // Right after opening the window is still hidden; the QTRY then waits for it to be shown.
        QVERIFY(!window->window()->isVisible());
        QTRY_VERIFY(window->window()->isVisible());
    }

    // An engine draws nothing before the application gives it something to draw: an empty window stays hidden.
    void shownOnlyOnceTheApplicationHasContent()
    {
        // Set before opening so the library sees them when its entry runs. The events file tells
        // the test when that entry has happened.
        qputenv("FAKE_APP_NO_CONTENT", "1");
        QTemporaryDir records;
        const QString appEvents = records.filePath("events.jsonl");
        qputenv("FAKE_APP_EVENTS", QFile::encodeName(appEvents));
        auto window = openedWindow();
        // The application's entry has run, and what it set going too.
        QTRY_VERIFY(testing_support::readFile(appEvents).contains(R"("event":"entry")"));
        // Lets whatever the entry posted run before the visibility check; otherwise a pending show
        // could land after the check and the test would pass wrongly.
        QVERIFY(testing_support::runQueuedEvents());
        qunsetenv("FAKE_APP_EVENTS");
        qunsetenv("FAKE_APP_NO_CONTENT");
        QVERIFY(window);
        QVERIFY(!window->window()->isVisible());

        // A child of the content item is enough to give the window content. It is deleted
        // afterwards so nothing outlives the window.
        auto *content = new QQuickItem(window->window()->contentItem());
        QTRY_VERIFY(window->window()->isVisible());
        delete content;
    }

    void activationShowsAHiddenWindow()
    {
        auto window = openedWindow();
        QVERIFY(window);
        QTRY_VERIFY(window->window()->isVisible());
        // Minimized and then hidden, so the activation must both show the window and clear the
        // minimized state.
        window->window()->showMinimized();
        window->window()->hide();
        QVERIFY(!window->window()->isVisible());

        postActivation(window->window());
        QTRY_VERIFY(window->window()->isVisible());
        QVERIFY(!(window->window()->windowStates() & Qt::WindowMinimized));
        QTRY_VERIFY(window->window()->isActive());
    }

    // A message the engine reports handled reaches neither the window's own handling nor Qt's.
    void messageHandledByTheEngineGoesNoFurther_data()
    {
        QTest::addColumn<bool>("engineHandles");
        QTest::newRow("engine passes") << false;
        QTest::newRow("engine handles") << true;
    }

    void messageHandledByTheEngineGoesNoFurther()
    {
        QFETCH(bool, engineHandles);
        auto window = openedWindow();
        QVERIFY(window);
        QTRY_VERIFY(window->window()->isVisible());
        window->window()->hide();

        QList<int> offered;
        // Records every message type offered. When `engineHandles` is set it claims only
        // activation and font-change messages by returning true; std::nullopt passes a message on.
        window->viewController()->engine()->addTopLevelMessageDelegate(
            [&](QWindow *, QEvent *message) -> std::optional<bool> {
                offered.append(message->type());
                if (engineHandles && (message->type() == host::activationMessageId()
                                      || message->type() == QEvent::ApplicationFontChange))
                    return true;
                return std::nullopt;
            });
        // Counts systemFontsChanged, which is expected exactly once when the font change is not
        // claimed and never when it is.
        QSignalSpy fontsReloaded(&platform::EngineEvents::instance(), &platform::EngineEvents::systemFontsChanged);

        postActivation(window->window());
        QCoreApplication::postEvent(window->window(), new QEvent(QEvent::ApplicationFontChange));
        // Both events were posted in order, so seeing the font change offered means the activation
        // was offered too.
        QTRY_VERIFY(offered.contains(QEvent::ApplicationFontChange));
        QVERIFY(testing_support::runQueuedEvents());

        QTRY_COMPARE(window->window()->isVisible(), !engineHandles);
        QTRY_COMPARE(fontsReloaded.size(), engineHandles ? 0 : 1);
    }

    void brokenApplicationLibraryFailsTheOpening_data()
    {
        QTest::addColumn<QString>("appLibrary");
        QTest::addColumn<QString>("logged");
        // The missing-file message is matched including its newline; the second row matches only a
        // prefix.
        QTest::newRow("missing") << QStringLiteral("/nonexistent/data/app.so")
                                 << QStringLiteral("Engine: cannot load the application library: "
                                                   "/nonexistent/data/app.so: no such file\n");
        QTest::newRow("without entry point") << QStringLiteral(FAKE_APP_WITHOUT_ENTRY_LIBRARY)
                                             << QStringLiteral("Engine: the application library has no entry point");
    }

    void brokenApplicationLibraryFailsTheOpening()
    {
        QFETCH(QString, appLibrary);
        QFETCH(QString, logged);
        testing_support::CapturedOutput output;
        host::EngineWindow window(projectWith(appLibrary));
        QVERIFY(!window.openWindow(QStringLiteral("Morvantis Computer"), kOrigin, kSize));
        QVERIFY2(output.text().contains(logged), qPrintable(output.text()));
        // After a failed opening there is either no view controller or one without an engine.
        QVERIFY(!window.viewController() || !window.viewController()->engine());
        QVERIFY(testing_support::runQueuedEvents());
        QVERIFY(!window.window() || !window.window()->isVisible());
    }

    // Closing for good destroys the native window: the engine goes with it.
    void closingDestroysTheEngine()
    {
        auto window = openedWindow();
        QVERIFY(window);
        QTRY_VERIFY(window->window()->isVisible());
        QPointer<QQuickWindow> nativeWindow = window->window();
        QPointer<host::Engine> engine = window->viewController()->engine();

        nativeWindow->close();
        QVERIFY(!window->viewController());
        QVERIFY(!window->window());
        QVERIFY(!engine);
        // The controller, window and engine pointers are already null right after close(). The
        // native QQuickWindow object is only destroyed later, hence the retry.
        QTRY_VERIFY(!nativeWindow);
    }

    void windowClassLastsAsLongAsAWindowObject()
    {
        // liveWindowCount is process-wide, so it must be 0 before the test opens its two windows.
        QCOMPARE(host::NativeWindow::liveWindowCount(), 0);
        auto first = openedWindow();
        auto second = openedWindow();
        QVERIFY(first && second);
        QCOMPARE(host::NativeWindow::liveWindowCount(), 2);
        first.reset();
        // With one window left the class is still registered, and that window still carries an
        // icon.
        QVERIFY(host::WindowClassRegistry::instance().isRegistered());
        QVERIFY(!second->window()->icon().isNull());
        second.reset();
        QCOMPARE(host::NativeWindow::liveWindowCount(), 0);
        // Closing the last window object unregisters the class.
        QVERIFY(!host::WindowClassRegistry::instance().isRegistered());
    }
};

QTEST_MAIN(EngineWindowTest)
#include "tst_engine_window.moc"
