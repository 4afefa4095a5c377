/*
 * Turns on offline persistence with an unlimited cache by reading, changing and writing back the
 * database client's settings, and discards any exception on the way.
 */
#include "app/core/quellaborne_common/services/firestore_service.h"

QCoro::Task<void> FirestoreService::enableOfflinePersistence()
{
    try {
        cloud::DatabaseSettings settings = _firestore.settings();
        settings.persistenceEnabled = true;
        settings.cacheSizeBytes = cloud::DatabaseSettings::kUnlimitedCache;
        _firestore.setSettings(settings);
    } catch (...) {
    }
    co_return;
}
