#pragma once

#include "platform/cloud/value.h"

namespace local_cloud {

// Puts the write's time in place of every server-timestamp value, also inside maps and lists.
cloud::Map resolveServerTimestamps(const cloud::Map &fields, cloud::Timestamp writeTime);

// A merged write: every field of incoming replaces the stored one, except that a non-empty map merges key by
// key into a stored map; fields that incoming does not name keep their values and places, new ones are
// appended.
cloud::Map mergeFields(cloud::Map stored, const cloud::Map &incoming);

}  // namespace local_cloud
