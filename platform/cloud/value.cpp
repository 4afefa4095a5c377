/*
 * Implements Timestamp conversions at microsecond precision. Map is a vector of key-value pairs
 * searched linearly, so entries keep the order in which they were written. Also implements Value
 * equality and the type names used in error texts.
 */
#include "platform/cloud/value.h"

#include <QTimeZone>
#include <algorithm>
#include <chrono>

namespace cloud {

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    // QDateTime holds milliseconds, so the result is always a whole number of milliseconds
    // expressed in microseconds.
    return {dateTime.toMSecsSinceEpoch() * 1000};
}

Timestamp Timestamp::now()
{
    using namespace std::chrono;
    return {duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()};
}

QDateTime Timestamp::toDateTime() const
{
    // The sub-millisecond part is dropped through millisSinceEpoch.
    return QDateTime::fromMSecsSinceEpoch(millisSinceEpoch(), Qt::UTC);
}

// Example: -1500 µs gives -((1500 + 999) / 1000) = -2 ms, where plain integer division would give
// -1.
qint64 Timestamp::millisSinceEpoch() const
{
    // Rounded down, also before 1970.
    return microsSinceEpoch >= 0 ? microsSinceEpoch / 1000 : -((-microsSinceEpoch + 999) / 1000);
}

Map::Map(std::initializer_list<Entry> entries)
{
    for (const Entry &entry : entries)
        insert(entry.first, entry.second);
}

bool Map::contains(const QString &key) const { return find(key) != nullptr; }

const Value *Map::find(const QString &key) const
{
    // Linear search over the entries; insert never adds a second entry for a key, so the first
    // match is the only one.
    const auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry &e) { return e.first == key; });
    return it == _entries.end() ? nullptr : &it->second;
}

Value *Map::find(const QString &key)
{
    // The const_cast is sound because this overload is reached only through a non-const Map.
    return const_cast<Value *>(std::as_const(*this).find(key));
}

const Value &Map::value(const QString &key) const
{
    // A static null, so the returned reference stays valid after the call when the key is absent.
    static const Value null;
    const Value *found = find(key);
    return found ? *found : null;
}

void Map::insert(const QString &key, Value value)
{
    // Overwriting in place keeps the key's position, so rewriting a field does not reorder the
    // map.
    if (Value *existing = find(key))
        *existing = std::move(value);
    else
        _entries.emplace_back(key, std::move(value));
}

bool Map::remove(const QString &key)
{
    const auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry &e) { return e.first == key; });
    if (it == _entries.end())
        return false;
    _entries.erase(it);
    return true;
}

// Entries are compared in order, so two maps with the same pairs in a different order are unequal.
bool operator==(const Map &a, const Map &b) { return a._entries == b._entries; }

// Variant equality also compares the alternative, so the integer 1 and the double 1.0 are unequal.
bool operator==(const Value &a, const Value &b) { return a._data == b._data; }

QString Value::typeName() const
{
    switch (type()) {
    case Type::Null: return QStringLiteral("Null");
    case Type::Bool: return QStringLiteral("bool");
    case Type::Integer: return QStringLiteral("int");
    case Type::Double: return QStringLiteral("double");
    case Type::String: return QStringLiteral("String");
    case Type::Timestamp: return QStringLiteral("Timestamp");
    // A server timestamp is named "FieldValue" in error texts.
    case Type::ServerTimestamp: return QStringLiteral("FieldValue");
    case Type::List: return QStringLiteral("List");
    case Type::Map: return QStringLiteral("Map");
    }
    return {};
}

}  // namespace cloud
