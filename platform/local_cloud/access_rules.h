#pragma once

#include "platform/cloud/cloud_database.h"
#include "platform/local_cloud/document_path.h"

#include <optional>

namespace local_cloud {

enum class Access { Read, Write, Add, Query };

// The database's rules for clients of the product (the phone simulator's admin access bypasses them):
// - users/U/... and user_uploads/U/...: everything, for the signed-in account U only;
// - visits: queries filtered on userId equal to the signed-in account;
// - pairing_sessions/... and config/...: everything, without an account;
// - feedback and creator_contacts: adds, from anyone;
// - nothing else.
// path is a document for Read and Write, a collection for Add and Query; query is given for Query.
bool isAllowed(Access access, const ResourcePath &path, const std::optional<QString> &signedInUid,
               const cloud::Query *query = nullptr);

// The error a rejected operation fails with; its text contains "permission-denied".
cloud::CloudError permissionDenied();

}  // namespace local_cloud
