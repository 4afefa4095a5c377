/*
 * Evaluates equality queries in memory. evaluateQuery decodes each stored document and keeps those
 * whose filter field equals the query's value under queryValuesEqual. It sorts them with
 * compareValues when an order field is given, then cuts the result to the limit. compareValues
 * ranks values first by kind (kindRank) and only then by content, recursing into lists and maps;
 * checkQuery rejects malformed queries.
 */
#include "platform/local_cloud/query_evaluation.h"

#include "platform/local_cloud/value_codec.h"

#include <algorithm>
#include <cmath>

namespace local_cloud {

namespace {

// Integers and doubles share a rank so that they compare by value, and a server timestamp ranks
// with timestamps; the final 7 is reached only for a type outside the switch.
int kindRank(const cloud::Value &v)
{
    using Type = cloud::Value::Type;
    switch (v.type()) {
    case Type::Null: return 0;
    case Type::Bool: return 1;
    case Type::Integer:
    case Type::Double: return 2;
    case Type::Timestamp:
    case Type::ServerTimestamp: return 3;
    case Type::String: return 4;
    case Type::List: return 5;
    case Type::Map: return 6;
    }
    return 7;
}

template <typename T>
int threeWay(const T &a, const T &b)
{
    // Needs only operator< and returns -1, 0 or 1; for bools, false sorts before true.
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const cloud::Value &a, const cloud::Value &b)
{
    // Two integers compare exactly, since converting both to double would merge integers above
    // 2^53 that differ by one.
    if (a.isInteger() && b.isInteger())
        return threeWay(a.toInteger(), b.toInteger());
    const double x = a.toNumber();
    const double y = b.toNumber();
    // NaN sorts before every other number.
    if (std::isnan(x) || std::isnan(y))
        return threeWay(!std::isnan(x), !std::isnan(y));
    return threeWay(x, y);
}

int compareValues(const cloud::Value &a, const cloud::Value &b);

int compareMaps(const cloud::Map &a, const cloud::Map &b)
{
    auto ia = a.begin();
    auto ib = b.begin();
    // Walks both maps in their iteration order, comparing key and then value entry by entry; the
    // first difference decides.
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
        if (int c = threeWay(ia->first, ib->first))
            return c;
        if (int c = compareValues(ia->second, ib->second))
            return c;
    }
    // When all shared entries are equal, the map with entries left over is greater, e.g. {a:1} <
    // {a:1, b:0}.
    return threeWay(ia != a.end(), ib != b.end());
}

int compareValues(const cloud::Value &a, const cloud::Value &b)
{
    if (int c = threeWay(kindRank(a), kindRank(b)))
        return c;
    using Type = cloud::Value::Type;
    switch (a.type()) {
    case Type::Null: return 0;
    case Type::Bool: return threeWay(a.toBool(), b.toBool());
    case Type::Integer:
    case Type::Double: return compareNumbers(a, b);
    case Type::Timestamp: return threeWay(a.toTimestamp(), b.toTimestamp());
    case Type::ServerTimestamp: return 0;
    case Type::String: return threeWay(a.toString(), b.toString());
    case Type::List: {
        const cloud::List &x = a.toList();
        const cloud::List &y = b.toList();
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
            if (int c = compareValues(x[i], y[i]))
                return c;
        // Lists compare element by element, and a list that is a prefix of the other sorts first.
        return threeWay(x.size(), y.size());
    }
    case Type::Map: return compareMaps(a.toMap(), b.toMap());
    }
    return 0;
}

}  // namespace

bool queryValuesEqual(const cloud::Value &a, const cloud::Value &b)
{
    // 1 and 1.0 are equal here through toNumber, while two integers compare exactly, as in
    // compareNumbers; a NaN equals nothing, itself included.
    if (a.isNumber() && b.isNumber()) {
        if (a.isInteger() && b.isInteger())
            return a.toInteger() == b.toInteger();
        return a.toNumber() == b.toNumber();
    }
    if (a.type() != b.type())
        return false;
    if (a.isList()) {
        const cloud::List &x = a.toList();
        const cloud::List &y = b.toList();
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), queryValuesEqual);
    }
    if (a.isMap()) {
        const cloud::Map &x = a.toMap();
        const cloud::Map &y = b.toMap();
        // Equal sizes, plus every key of x found in y with an equal value, mean both maps hold the
        // same keys.
        if (x.size() != y.size())
            return false;
        for (const auto &[key, value] : x) {
            const cloud::Value *other = y.find(key);
            if (!other || !queryValuesEqual(value, *other))
                return false;
        }
        return true;
    }
    return a == b;
}

void checkQuery(const cloud::Query &query)
{
    if (query.whereField.isEmpty())
        throw cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("invalid-argument"),
                                QStringLiteral("A query needs a field to filter on"));
    if (query.limit && *query.limit < 1)
        throw cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("invalid-argument"),
                                QStringLiteral("A query's limit must be at least 1"));
    if (query.orderByDescending && query.orderByDescending->isEmpty())
        throw cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("invalid-argument"),
                                QStringLiteral("A query's order needs a field"));
}

std::vector<EvaluatedDocument> evaluateQuery(const cloud::Query &query, const std::vector<StoredDocument> &collection)
{
    std::vector<EvaluatedDocument> matches;
    for (const StoredDocument &stored : collection) {
        cloud::Map fields = decodeFields(stored.data);
        const cloud::Value *filtered = fields.find(query.whereField);
        if (!filtered || !queryValuesEqual(*filtered, query.whereEquals))
            continue;
        // Documents lacking the order field are dropped here, before sorting.
        if (query.orderByDescending && !fields.contains(*query.orderByDescending))
            continue;
        matches.push_back({stored.id, stored.data, std::move(fields)});
    }
    if (query.orderByDescending) {
        const QString &field = *query.orderByDescending;
        // The comparator puts a before b when its value is greater, so the order is descending,
        // and equal values put the larger id first. For example, values 3, 5, 5 with ids "a", "b",
        // "c" sort as c(5), b(5), a(3).
        std::stable_sort(matches.begin(), matches.end(), [&](const EvaluatedDocument &a, const EvaluatedDocument &b) {
            if (int c = compareValues(a.fields.value(field), b.fields.value(field)))
                return c > 0;
            return a.id > b.id;
        });
    }
    // The limit applies after sorting, so it keeps the highest values; without an order field it
    // keeps the first matches in the collection's order.
    if (query.limit && matches.size() > std::size_t(*query.limit))
        matches.resize(std::size_t(*query.limit));
    return matches;
}

}  // namespace local_cloud
