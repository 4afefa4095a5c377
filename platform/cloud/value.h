#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace cloud {

class Value;

// A point in time with microsecond precision, as the cloud database stores it.
struct Timestamp {
    qint64 microsSinceEpoch = 0;

    static Timestamp fromDateTime(const QDateTime &dateTime);
    static Timestamp now();
    QDateTime toDateTime() const;
    qint64 millisSinceEpoch() const;

    friend bool operator==(const Timestamp &, const Timestamp &) = default;
    friend auto operator<=>(const Timestamp &, const Timestamp &) = default;
};

// Written as a field's value, it asks the database to put its own time of the write there.
struct ServerTimestamp {
    friend bool operator==(const ServerTimestamp &, const ServerTimestamp &) = default;
};

using List = std::vector<Value>;

// The fields of a document or a map value, in the order they were written.
class Map {
public:
    using Entry = std::pair<QString, Value>;

    Map() = default;
    Map(std::initializer_list<Entry> entries);

    bool contains(const QString &key) const;
    // The value of key, or nullptr.
    const Value *find(const QString &key) const;
    Value *find(const QString &key);
    // The value of key; a null value when absent.
    const Value &value(const QString &key) const;
    // Sets key, keeping its place when present, appending it otherwise.
    void insert(const QString &key, Value value);
    bool remove(const QString &key);

    bool isEmpty() const { return _entries.empty(); }
    std::size_t size() const { return _entries.size(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }
    const std::vector<Entry> &entries() const { return _entries; }

    friend bool operator==(const Map &, const Map &);

private:
    std::vector<Entry> _entries;
};

// One typed value of the cloud database.
class Value {
public:
    enum class Type { Null, Bool, Integer, Double, String, Timestamp, ServerTimestamp, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : _data(b) {}
    Value(int i) : _data(qint64(i)) {}
    Value(qint64 i) : _data(i) {}
    Value(double d) : _data(d) {}
    Value(const QString &s) : _data(s) {}
    Value(const char *s) : _data(QString::fromUtf8(s)) {}
    Value(Timestamp t) : _data(t) {}
    Value(ServerTimestamp t) : _data(t) {}
    Value(List l) : _data(std::move(l)) {}
    Value(Map m) : _data(std::move(m)) {}

    Type type() const { return Type(_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInteger() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isTimestamp() const { return type() == Type::Timestamp; }
    bool isServerTimestamp() const { return type() == Type::ServerTimestamp; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }

    // Typed access; each throws std::bad_variant_access on another type.
    bool toBool() const { return std::get<bool>(_data); }
    qint64 toInteger() const { return std::get<qint64>(_data); }
    double toDouble() const { return std::get<double>(_data); }
    // An integer or a double as a double.
    double toNumber() const { return isInteger() ? double(toInteger()) : toDouble(); }
    const QString &toString() const { return std::get<QString>(_data); }
    Timestamp toTimestamp() const { return std::get<Timestamp>(_data); }
    const List &toList() const { return std::get<List>(_data); }
    const Map &toMap() const { return std::get<Map>(_data); }
    Map &toMap() { return std::get<Map>(_data); }

    // A short description of the type, for error texts ("String", "int", ...).
    QString typeName() const;

    friend bool operator==(const Value &, const Value &);

private:
    std::variant<std::monostate, bool, qint64, double, QString, Timestamp, ServerTimestamp, List, Map> _data;
};

}  // namespace cloud
