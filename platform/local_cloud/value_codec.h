#pragma once

#include "platform/cloud/value.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

namespace local_cloud {

// The stored form of a document's fields: compact JSON that keeps every type apart (integer and double,
// timestamps with microseconds, maps with their field order). Server timestamps cannot be stored: a write
// resolves them first.
QByteArray encodeFields(const cloud::Map &fields);
// Throws CloudError ("data-loss") when the text is not a stored document.
cloud::Map decodeFields(const QByteArray &stored);

// A readable JSON form for people and tools: timestamps as ISO 8601 UTC texts with microseconds,
// non-finite doubles as texts.
nlohmann::ordered_json toDisplayJson(const cloud::Value &value);
nlohmann::ordered_json toDisplayJson(const cloud::Map &fields);
QString timestampText(cloud::Timestamp timestamp);

}  // namespace local_cloud
