#include "app/core/app_context.h"
#include "app/core/services/desktop_update_service.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/mdns_service.h"
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/sync_service.h"
#include "app/core/services/transfer_manager.h"
#include "tests/support/app_fixture.h"

#include <QtTest>
#include <functional>
#include <memory>
#include <stdexcept>

using testing_support::AppFixture;

namespace {

// A service's instance() accessor beside the part of a context it should give.
struct Accessor {
    const char *className;
    std::function<const void *()> instance;
    std::function<const void *(const app::AppContext &)> part;
};

const QList<Accessor> &accessors()
{
    static const QList<Accessor> list{
        {"TransferManager", [] { return &TransferManager::instance(); }, [](auto &c) { return &c.transfers(); }},
        {"StorageSettingsService", [] { return &StorageSettingsService::instance(); }, [](auto &c) { return &c.storage(); }},
        {"HttpServerService", [] { return &HttpServerService::instance(); }, [](auto &c) { return &c.server(); }},
        {"MdnsService", [] { return &MdnsService::instance(); }, [](auto &c) { return &c.mdns(); }},
        {"DesktopSyncService", [] { return &DesktopSyncService::instance(); }, [](auto &c) { return &c.sync(); }},
        {"DesktopUpdateService", [] { return &DesktopUpdateService::instance(); }, [](auto &c) { return &c.updates(); }},
    };
    return list;
}

// What the accessor's error says; empty when it gives an object.
QString errorText(const Accessor &accessor)
{
    try {
        accessor.instance();
    } catch (const std::logic_error &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

}  // namespace

class ServiceInstancesTest : public QObject {
    Q_OBJECT
private slots:
    // The accessors give the parts of the context made last; an older context going leaves them, and once
    // their own context is gone they throw rather than give a freed object.
    void accessorsFollowTheContextThatMadeTheParts()
    {
        auto older = std::make_unique<AppFixture>();
        auto newer = std::make_unique<AppFixture>();
        const app::AppContext &newerContext = newer->context();
        for (const Accessor &accessor : accessors())
            QVERIFY2(accessor.instance() == accessor.part(newerContext), accessor.className);

        older.reset();
        for (const Accessor &accessor : accessors())
            QVERIFY2(accessor.instance() == accessor.part(newerContext), accessor.className);

        newer.reset();
        for (const Accessor &accessor : accessors()) {
            QVERIFY_THROWS_EXCEPTION(std::logic_error, accessor.instance());
            QCOMPARE(errorText(accessor), QString::fromUtf8(accessor.className) + " is made at start-up");
        }
    }
};

QTEST_GUILESS_MAIN(ServiceInstancesTest)
#include "tst_service_instances.moc"
