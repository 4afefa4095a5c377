/*
 * Stores document fields as JSON text and reads them back. encodeFields writes the top-level
 * fields as a plain object. Every nested value that JSON cannot carry directly (a map, a
 * timestamp, a NaN or infinite double) becomes an object with a single tag key. decodeFields
 * parses the text, reverses this and throws CloudError "data-loss" for anything it does not
 * recognise. toDisplayJson builds a separate, readable form for showing values, which is not
 * decoded.
 */
#include "platform/local_cloud/value_codec.h"

#include "platform/cloud/cloud_error.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace local_cloud {

namespace {

using json = nlohmann::ordered_json;

// Tags of the values that plain JSON cannot tell apart; each is an object with exactly one of these keys.
constexpr char kMapTag[] = "m";
constexpr char kTimestampTag[] = "t";
constexpr char kNonFiniteDoubleTag[] = "d";

json encodeMap(const cloud::Map &map);

// For example, a field b holding {c: NaN} encodes as "b": {"m": {"c": {"d": "NaN"}}}. Tagging
// every nested map keeps a user map whose only key is "t" from reading back as a timestamp.
json encodeValue(const cloud::Value &value)
{
    using Type = cloud::Value::Type;
    switch (value.type()) {
    case Type::Null: return nullptr;
    case Type::Bool: return value.toBool();
    case Type::Integer: return value.toInteger();
    case Type::Double: {
        const double d = value.toDouble();
        if (std::isnan(d))
            return json{{kNonFiniteDoubleTag, "NaN"}};
        if (std::isinf(d))
            return json{{kNonFiniteDoubleTag, d > 0 ? "Infinity" : "-Infinity"}};
        return d;
    }
    case Type::String: return value.toString().toStdString();
    case Type::Timestamp: return json{{kTimestampTag, value.toTimestamp().microsSinceEpoch}};
    case Type::ServerTimestamp:
        // Throws rather than storing a placeholder, so a stored document never holds an unresolved
        // server timestamp.
        throw cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("internal"),
                                QStringLiteral("A server timestamp was not resolved before it was stored"));
    case Type::List: {
        json array = json::array();
        for (const cloud::Value &item : value.toList())
            array.push_back(encodeValue(item));
        return array;
    }
    case Type::Map: return json{{kMapTag, encodeMap(value.toMap())}};
    }
    return nullptr;
}

json encodeMap(const cloud::Map &map)
{
    json object = json::object();
    // ordered_json keeps insertion order, so the text follows the map's iteration order.
    for (const auto &[key, value] : map)
        object[key.toStdString()] = encodeValue(value);
    return object;
}

[[noreturn]] void corrupt(const char *what)
{
    throw cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("data-loss"),
                            QStringLiteral("Stored document is unreadable: %1").arg(QLatin1String(what)));
}

cloud::Map decodeMap(const json &object);

cloud::Value decodeValue(const json &j)
{
    switch (j.type()) {
    case json::value_t::null: return nullptr;
    case json::value_t::boolean: return j.get<bool>();
    case json::value_t::number_integer: return j.get<qint64>();
    // A non-negative integer may parse as unsigned; one above qint64's maximum has no Value to
    // hold it and counts as damage.
    case json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            corrupt("integer out of range");
        return qint64(u);
    }
    case json::value_t::number_float: return j.get<double>();
    case json::value_t::string: return QString::fromStdString(j.get<std::string>());
    case json::value_t::array: {
        cloud::List list;
        list.reserve(j.size());
        for (const json &item : j)
            list.push_back(decodeValue(item));
        return list;
    }
    case json::value_t::object: {
        // Every object inside a value must be a tagged value with exactly one key; plain maps
        // appear only wrapped in the "m" tag.
        if (j.size() != 1)
            corrupt("tagged value");
        const auto it = j.begin();
        const std::string &tag = it.key();
        const json &inner = it.value();
        if (tag == kMapTag && inner.is_object())
            return decodeMap(inner);
        // A timestamp must hold an integer count of microseconds. Any other tag, inner type or
        // text falls through to "unknown tag".
        if (tag == kTimestampTag && inner.is_number_integer())
            return cloud::Timestamp{inner.get<qint64>()};
        if (tag == kNonFiniteDoubleTag && inner.is_string()) {
            const std::string text = inner.get<std::string>();
            if (text == "NaN")
                return std::numeric_limits<double>::quiet_NaN();
            if (text == "Infinity")
                return std::numeric_limits<double>::infinity();
            if (text == "-Infinity")
                return -std::numeric_limits<double>::infinity();
        }
        corrupt("unknown tag");
    }
    // Reached for discarded or binary JSON values.
    default: corrupt("unexpected JSON type");
    }
}

cloud::Map decodeMap(const json &object)
{
    if (!object.is_object())
        corrupt("fields are not an object");
    cloud::Map map;
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(QString::fromStdString(it.key()), decodeValue(it.value()));
    return map;
}

}  // namespace

QByteArray encodeFields(const cloud::Map &fields)
{
    return QByteArray::fromStdString(encodeMap(fields).dump());
}

cloud::Map decodeFields(const QByteArray &stored)
{
    // With exceptions off, malformed text yields a discarded value instead of a parse exception,
    // and that value is turned into CloudError.
    json parsed = json::parse(stored.constBegin(), stored.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded())
        corrupt("not JSON");
    // The top level must be an object, which decodeMap checks, since encodeFields writes the
    // fields untagged.
    return decodeMap(parsed);
}

QString timestampText(cloud::Timestamp timestamp)
{
    const qint64 micros = timestamp.microsSinceEpoch;
    // Rounds the seconds down rather than toward zero so the fraction is never negative. micros =
    // -1 gives seconds -1 and fraction 999999; micros = 1500000 gives seconds 1 and fraction
    // 500000.
    const qint64 seconds = micros >= 0 ? micros / 1'000'000 : -((-micros + 999'999) / 1'000'000);
    const qint64 fraction = micros - seconds * 1'000'000;
    // The fraction is printed as six digits with leading zeros, so 5 microseconds show as
    // .000005Z.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
           + QStringLiteral(".%1Z").arg(fraction, 6, 10, QLatin1Char('0'));
}

json toDisplayJson(const cloud::Value &value)
{
    using Type = cloud::Value::Type;
    // Unlike encodeValue, this shows maps without the "m" tag, timestamps as UTC text and
    // non-finite doubles as Qt's number text. The result is for reading and does not round-trip
    // through decodeFields.
    switch (value.type()) {
    case Type::Timestamp: return timestampText(value.toTimestamp()).toStdString();
    case Type::ServerTimestamp: return "(server timestamp)";
    case Type::Double:
        if (!std::isfinite(value.toDouble()))
            return QString::number(value.toDouble()).toStdString();
        return value.toDouble();
    case Type::List: {
        json array = json::array();
        for (const cloud::Value &item : value.toList())
            array.push_back(toDisplayJson(item));
        return array;
    }
    case Type::Map: return toDisplayJson(value.toMap());
    // Null, bool, integer and string encode the same way in both forms.
    default: return encodeValue(value);
    }
}

json toDisplayJson(const cloud::Map &fields)
{
    json object = json::object();
    for (const auto &[key, value] : fields)
        object[key.toStdString()] = toDisplayJson(value);
    return object;
}

}  // namespace local_cloud
