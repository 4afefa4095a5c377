// A stand-in for the application library in the host's tests. It records what it sees as JSON lines in
// the file named by FAKE_APP_EVENTS: its loading, its entry (arguments, working folder, plugins, window)
// and the window's visibility and activation. FAKE_APP_HIDE_WHEN_SHOWN hides the window the first time it
// is shown (as closing to the tray does); FAKE_APP_CLOSE_WHEN_SHOWN closes it for good. Like an application's
// first screen, it puts an item into the window at its entry, unless FAKE_APP_NO_CONTENT is set.

#include "platform/engine/app_entry.h"
#include "platform/engine/plugin_registry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <unistd.h>

namespace {

void record(QJsonObject event)
{
    const QString path = qEnvironmentVariable("FAKE_APP_EVENTS");
    if (path.isEmpty())
        return;
    event.insert(QStringLiteral("pid"), qint64(getpid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n');
}

struct LoadRecorder {
    LoadRecorder() { record({{QStringLiteral("event"), QStringLiteral("loaded")}}); }
} loadRecorder;

void actOnFirstShow(QQuickWindow *window, const char *variable, void (*action)(QWindow *), const char *eventName)
{
    if (!qEnvironmentVariableIsSet(variable))
        return;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QWindow::visibleChanged, window, [=](bool visible) {
        if (!visible)
            return;
        QObject::disconnect(*connection);
        QTimer::singleShot(0, window, [=] {
            record({{QStringLiteral("event"), QString::fromLatin1(eventName)}});
            action(window);
        });
    });
}

}  // namespace

extern "C" Q_DECL_EXPORT void morvantis_app_main(const platform::AppEntryContext *context)
{
    QQuickWindow *window = context->window;
    record({
        {QStringLiteral("event"), QStringLiteral("entry")},
        {QStringLiteral("arguments"), QJsonArray::fromStringList(context->arguments)},
        {QStringLiteral("workingFolder"), QDir::currentPath()},
        {QStringLiteral("plugins"), QJsonArray::fromStringList(context->plugins ? context->plugins->names()
                                                                                : QStringList())},
        {QStringLiteral("title"), window ? window->title() : QString()},
        {QStringLiteral("visible"), window && window->isVisible()},
    });
    if (!window)
        return;
    if (!qEnvironmentVariableIsSet("FAKE_APP_NO_CONTENT"))
        new QQuickItem(window->contentItem());
    QObject::connect(window, &QWindow::visibleChanged, window, [](bool visible) {
        record({{QStringLiteral("event"), QStringLiteral("visible")}, {QStringLiteral("value"), visible}});
    });
    QObject::connect(window, &QWindow::activeChanged, window, [window] {
        record({{QStringLiteral("event"), QStringLiteral("active")}, {QStringLiteral("value"), window->isActive()}});
    });
    actOnFirstShow(window, "FAKE_APP_HIDE_WHEN_SHOWN", [](QWindow *w) { w->hide(); }, "hidden-by-app");
    actOnFirstShow(window, "FAKE_APP_CLOSE_WHEN_SHOWN", [](QWindow *w) { w->close(); }, "closed-by-app");
}
