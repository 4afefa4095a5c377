/*
 * Prepares the field maps of document writes. resolveServerTimestamps rebuilds a map with resolve,
 * which replaces server-timestamp values at any depth of maps and lists. mergeFields folds an
 * incoming map into a stored one for merged writes.
 */
#include "platform/local_cloud/document_writes.h"

namespace local_cloud {

namespace {

cloud::Value resolve(const cloud::Value &value, cloud::Timestamp writeTime)
{
    if (value.isServerTimestamp())
        return writeTime;
    // Nested maps go back through resolveServerTimestamps, which calls resolve for each of their
    // values, so the recursion reaches any depth.
    if (value.isMap())
        return resolveServerTimestamps(value.toMap(), writeTime);
    if (value.isList()) {
        cloud::List list;
        for (const cloud::Value &item : value.toList())
            list.push_back(resolve(item, writeTime));
        return list;
    }
    return value;
}

}  // namespace

cloud::Map resolveServerTimestamps(const cloud::Map &fields, cloud::Timestamp writeTime)
{
    cloud::Map resolved;
    for (const auto &[key, value] : fields)
        resolved.insert(key, resolve(value, writeTime));
    return resolved;
}

cloud::Map mergeFields(cloud::Map stored, const cloud::Map &incoming)
{
    for (const auto &[key, value] : incoming) {
        // stored is taken by value, so each level edits its own copy and returns it.
        cloud::Value *existing = stored.find(key);
        // An empty map names no nested field, so it is set as it is, like any other value.
        if (existing && existing->isMap() && value.isMap() && !value.toMap().isEmpty())
            *existing = mergeFields(existing->toMap(), value.toMap());
        else
            stored.insert(key, value);
    }
    return stored;
}

}  // namespace local_cloud
