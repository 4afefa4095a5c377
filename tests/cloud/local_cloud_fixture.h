/*
 * Test helpers for the local cloud. errorOf turns an awaited task into its CloudError, LocalCloud
 * builds an admin, an account client and a database on one temporary folder, and Recorder stores
 * what listener callbacks receive.
 */
#pragma once

#include "platform/cloud/cloud_error.h"
#include "platform/local_cloud/cloud_folder.h"
#include "platform/local_cloud/local_account_client.h"
#include "platform/local_cloud/local_cloud_admin.h"
#include "platform/local_cloud/local_cloud_database.h"
#include "tests/support/await.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cloud_testing {

using testing_support::await;

// The CloudError an awaited call fails with, or none when it succeeds.
template <typename T>
std::optional<cloud::CloudError> errorOf(QCoro::Task<T> task)
{
    // Only CloudError is caught; any other exception from the task passes out of the helper.
    try {
        await(std::move(task));
    } catch (const cloud::CloudError &e) {
        return e;
    }
    return std::nullopt;
}

// A local cloud in a fresh folder: its admin (the phone's side) and the product's account client and database.
struct LocalCloud {
    // Members are built in this order: the folder needs dir's path, the admin and client need the
    // folder, and the database needs both. On destruction the temporary directory goes last.
    QTemporaryDir dir;
    local_cloud::CloudFolder folder{dir.path() + QStringLiteral("/cloud")};
    local_cloud::LocalCloudAdmin admin{folder};
    local_cloud::LocalAccountClient accounts{folder};
    local_cloud::LocalCloudDatabase database{folder, accounts};

    cloud::Account signIn(const QString &uid) { return await(accounts.signInWithCustomToken(admin.mintCustomToken(uid))); }
    void put(const QString &path, const cloud::Map &fields) { await(admin.database().setDocument(path, fields)); }
};

// Collects what a live listener delivers.
struct Recorder {
    std::vector<cloud::DocumentSnapshot> documents;
    std::vector<cloud::QuerySnapshot> queries;
    std::vector<cloud::CloudError> errors;

    cloud::CloudDatabase::DocumentCallback onDocument()
    {
        // Each callback captures this, so the Recorder must outlive every listener it was handed
        // to.
        return [this](const cloud::DocumentSnapshot &s) { documents.push_back(s); };
    }
    cloud::CloudDatabase::QueryCallback onQuery()
    {
        return [this](const cloud::QuerySnapshot &s) { queries.push_back(s); };
    }
    cloud::CloudDatabase::ErrorCallback onError()
    {
        return [this](const cloud::CloudError &e) { errors.push_back(e); };
    }
    QStringList lastIds() const
    {
        // Needs at least one recorded query snapshot; returns the ids of the newest one, in its
        // order.
        QStringList ids;
        for (const auto &d : queries.back().documents)
            ids << d.id;
        return ids;
    }
};

}  // namespace cloud_testing
