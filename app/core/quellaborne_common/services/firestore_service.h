#pragma once

#include "platform/cloud/cloud_database.h"

#include <qcoro/qcorotask.h>

// Wraps the cloud database client; turns on its offline persistence.
class FirestoreService {
public:
    explicit FirestoreService(cloud::CloudDatabase &firestore) : _firestore(firestore) {}

    // Persistence on, cache unlimited; a client that refuses the settings is left as it was, silently.
    QCoro::Task<void> enableOfflinePersistence();

private:
    cloud::CloudDatabase &_firestore;
};
