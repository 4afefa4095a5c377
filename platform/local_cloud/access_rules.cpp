/*
 * Decides each client operation from the path's first segment, the signed-in uid and, for queries,
 * the query's single equality filter; a root not listed is refused. permissionDenied builds the
 * error that refused operations fail with.
 */
#include "platform/local_cloud/access_rules.h"

namespace local_cloud {

namespace {
bool isOneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *candidate : names)
        if (name == QLatin1String(candidate))
            return true;
    return false;
}
}  // namespace

bool isAllowed(Access access, const ResourcePath &path, const std::optional<QString> &signedInUid,
               const cloud::Query *query)
{
    const QStringList &segments = path.segments();
    // The path must have at least one segment.
    const QString &root = segments.first();

    if (isOneOf(root, {"users", "user_uploads"}))
        return segments.size() >= 2 && signedInUid && !signedInUid->isEmpty() && segments[1] == *signedInUid;

    if (isOneOf(root, {"pairing_sessions", "config"}))
        return true;

    if (root == QLatin1String("visits"))
        return access == Access::Query && segments.size() == 1 && query && signedInUid && !signedInUid->isEmpty()
               && query->whereField == QLatin1String("userId") && query->whereEquals.isString()
               && query->whereEquals.toString() == *signedInUid;

    if (isOneOf(root, {"feedback", "creator_contacts"}))
        return access == Access::Add && segments.size() == 1;

    return false;
}

cloud::CloudError permissionDenied()
{
    return cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("permission-denied"),
                             QStringLiteral("The caller does not have permission to execute this operation."));
}

}  // namespace local_cloud
