#include "app/ui/startup.h"

#include "app/core/app_context.h"
#include "app/core/quellaborne_common/services/firestore_service.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/mdns_service.h"
#include "app/ui/desktop.h"
#include "app/ui/quellaborne_desktop_app.h"
#include "app/ui/tray_service.h"
#include "app/ui/window_setup.h"
#include "platform/app_version.h"
#include "platform/autostart/autostart_entry.h"
#include "platform/cloud/cloud_app.h"
#include "platform/debug_log.h"
#include "platform/local_cloud/local_cloud_app.h"
#include "platform/preferences.h"
#include "platform/ui/window_manager.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>

namespace app {

namespace {
const QString kTokenPrefix = QStringLiteral("mv-");

// A stable 32-bit hash over the UTF-16 code units (31 * h + c).
qint32 stringHash(const QString &text)
{
    quint32 hash = 0;
    for (const QChar c : text)
        hash = 31 * hash + c.unicode();
    return qint32(hash);
}

// Runs one guarded step: a failure is logged with the step's label and start-up goes on.
template <class Step>
QCoro::Task<void> guarded(const QString &label, Step step)
{
    try {
        co_await step();
    } catch (const std::exception &error) {
        platform::debugLogError(label, error);
    }
}

// Runs a step's work to its end without holding up the next step; a failure is logged with the step's label.
QCoro::Task<void> runOnItsOwn(QString label, QCoro::Task<void> work)
{
    try {
        co_await work;
    } catch (const std::exception &error) {
        platform::debugLogError(label, error);
    }
}

platform::Preferences &preferencesOf(const StartupParts &parts)
{
    if (!parts.preferences)
        throw platform::PreferencesError("no preferences store");
    return *parts.preferences;
}
}  // namespace

QString toBase36(quint64 value)
{
    return QString::number(value, 36);
}

QString makePairingToken(qint64 nowMicroseconds, const QString &pairedUid)
{
    const quint64 hash = quint64(std::llabs(qint64(stringHash(pairedUid))));
    return kTokenPrefix + toBase36(quint64(nowMicroseconds)) + toBase36(hash);
}

QCoro::Task<void> main(StartupParts parts)
{
    // Qt needs no preparing: the host's application object exists before it calls us.

    co_await guarded(QStringLiteral("Window manager initialization error: "), [&]() -> QCoro::Task<void> {
        if (!parts.windowManager)
            throw platform::WindowManagerError("the host gave no window");
        parts.windowManager->ensureInitialized();
        startWindowSetUp(*parts.windowManager);
        co_return;
    });

    const QString registrationError = QStringLiteral("Start with desktop session registration error: ");
    bool firstRegistration = false;
    co_await guarded(registrationError, [&]() -> QCoro::Task<void> {
        parts.autostart->setup(platform::AppVersion::productName(), parts.executablePath);
        firstRegistration = !preferencesOf(parts).contains(kPrefAutostartEnabled);
        co_return;
    });

    co_await guarded(QStringLiteral("TrayService initialize error: "), [&] { return parts.initializeTray(); });
    co_await guarded(QStringLiteral("Cloud app initialization error: "), [&] { return parts.initializeCloud(); });
    co_await guarded(QStringLiteral("Firestore offline persistence error: "),
                     [&] { return parts.enableOfflinePersistence(); });
    co_await guarded(QStringLiteral("HttpServerService start error: "), [&] { return parts.startUploadServer(); });

    // The first start's registration waits for the disk (the entry, then the marker): the phone need not.
    if (firstRegistration) {
        co_await guarded(registrationError, [&]() -> QCoro::Task<void> {
            parts.autostart->enable();
            preferencesOf(parts).setBool(kPrefAutostartEnabled, true);
            co_return;
        });
        // The tray read the registration before it was made.
        co_await guarded(QStringLiteral("TrayService initialize error: "), [&] { return parts.refreshTrayAutoStart(); });
    }

    const QString dnsSdError = QStringLiteral("MdnsService start error: ");
    co_await guarded(dnsSdError, [&]() -> QCoro::Task<void> {
        platform::Preferences &preferences = preferencesOf(parts);
        const std::optional<QString> pairedUid = preferences.string(kPrefPairedUid);
        QString token = preferences.string(kPrefPairingToken).value_or(QString());
        if (token.isEmpty()) {
            token = makePairingToken(parts.nowMicroseconds(), pairedUid.value_or(QString()));
            preferences.setString(kPrefPairingToken, token);
        }
        // An empty uid would match requests that carry none.
        if (pairedUid && !pairedUid->isEmpty())
            parts.setServerPairedUid(*pairedUid);
        // The daemon probes the name for the network (most of a second): the step is done once the announcement
        // is handed over, and the root screen does not wait for the probing.
        runOnItsOwn(dnsSdError, parts.startDnsSd(token));
        co_return;
    });

    co_await guarded(QStringLiteral("Root screen error: "), [&] { return parts.runRootScreen(); });
}

StartupParts applicationStartupParts(Desktop &desktop)
{
    AppContext &context = desktop.context();
    StartupParts parts;
    parts.windowManager = desktop.window();
    parts.autostart = &context.autostart();
    parts.preferences = &context.preferences();
    parts.executablePath = QCoreApplication::applicationFilePath();
    parts.initializeTray = [&desktop] { return desktop.tray().initialize(); };
    parts.refreshTrayAutoStart = [&desktop] { return desktop.tray().refreshAutoStart(); };
    parts.initializeCloud = []() -> QCoro::Task<void> {
        local_cloud::initializeDefaultCloudApp();
        co_return;
    };
    parts.enableOfflinePersistence = [&context]() -> QCoro::Task<void> {
        FirestoreService firestore(context.cloudApp().database());
        co_await firestore.enableOfflinePersistence();
    };
    parts.startUploadServer = [&context] { return context.server().start(); };
    parts.setServerPairedUid = [&context](const QString &uid) { context.server().setPairedUid(uid); };
    parts.startDnsSd = [&context](QString token) { return context.mdns().start(std::move(token)); };
    parts.nowMicroseconds = [] {
        using namespace std::chrono;
        return qint64(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    };
    parts.runRootScreen = [&desktop] { return desktop.root().run(); };
    return parts;
}

}  // namespace app
