#include "platform/http/json_body.h"

#include <QStringDecoder>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace http {

namespace {

using nlohmann::ordered_json;

// The charset parameter of a Content-Type value, or empty.
QByteArray charsetOf(const QByteArray &contentType)
{
    for (const QByteArray &parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        if (trimmed.toLower().startsWith("charset=")) {
            QByteArray name = trimmed.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            return name;
        }
    }
    return {};
}

QByteArray utf8Body(const Request &request)
{
    const QByteArray charset = charsetOf(request.header("Content-Type").value_or(QByteArray()));
    const QByteArray lower = charset.toLower();
    if (charset.isEmpty() || lower == "utf-8" || lower == "utf8")
        return request.body;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        throw std::runtime_error("Unsupported charset: " + charset.toStdString());
    const QString text = decoder.decode(request.body);
    return text.toUtf8();
}

// Builds the document from the decoder's events, within the limits. nlohmann's own builder searches an
// ordered object's member list for every name, so a body with many members took quadratic time; this
// one keeps an index of the names of each open object.
class BoundedDocumentBuilder {
public:
    explicit BoundedDocumentBuilder(ordered_json &root) : _root(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(ordered_json::number_integer_t value) { return add(value); }
    bool number_unsigned(ordered_json::number_unsigned_t value) { return add(value); }
    bool number_float(ordered_json::number_float_t value, const ordered_json::string_t &) { return add(value); }
    bool string(ordered_json::string_t &value) { return add(std::move(value)); }
    bool binary(ordered_json::binary_t &value) { return add(std::move(value)); }
    bool start_object(std::size_t) { return open(ordered_json::value_t::object); }
    bool start_array(std::size_t) { return open(ordered_json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(ordered_json::string_t &name)
    {
        Level &level = _levels.back();
        // The member list itself: the index has told whether the name is new, no search needed.
        auto &members = static_cast<ordered_json::object_t::Container &>(
            level.container->get_ref<ordered_json::object_t &>());
        const auto [indexed, isNew] = level.memberIndex.try_emplace(name, members.size());
        if (isNew)
            members.emplace_back(std::move(name), nullptr);
        _memberValue = &members[indexed->second].second;
        return true;
    }

    // The decoder's own error, thrown as nlohmann's builder throws it.
    template <class Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &error)
    {
        throw error;
    }

private:
    struct Level {
        ordered_json *container;
        std::unordered_map<std::string, std::size_t> memberIndex;  // objects only: name -> place
    };

    // Puts a value where the document stands; gives where it went.
    ordered_json *place(ordered_json &&value)
    {
        if (_levels.empty()) {
            _root = std::move(value);
            return &_root;
        }
        if (++_members > kMaxJsonMembers)
            throw JsonBodyLimitError("JSON request body has more than " + std::to_string(kMaxJsonMembers) + " members");
        ordered_json *container = _levels.back().container;
        if (container->is_array()) {
            auto &elements = container->get_ref<ordered_json::array_t &>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *_memberValue = std::move(value);
        return _memberValue;
    }

    bool add(ordered_json &&value)
    {
        place(std::move(value));
        return true;
    }

    bool open(ordered_json::value_t type)
    {
        if (_levels.size() >= std::size_t(kMaxJsonDepth))
            throw JsonBodyLimitError("JSON request body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        _levels.push_back(Level{place(ordered_json(type)), {}});
        return true;
    }

    bool close()
    {
        _levels.pop_back();
        return true;
    }

    ordered_json &_root;
    std::vector<Level> _levels;
    ordered_json *_memberValue = nullptr;  // where the value of the name just read goes
    int _members = 0;
};

}  // namespace

std::string jsonBodyTooLargeText()
{
    return "JSON request body is larger than " + std::to_string(kMaxJsonBodyBytes) + " bytes";
}

ordered_json jsonObjectBody(const Request &request)
{
    if (request.body.size() > kMaxJsonBodyBytes)
        throw JsonBodyLimitError(jsonBodyTooLargeText());
    const QByteArray body = utf8Body(request);
    ordered_json value;
    BoundedDocumentBuilder builder(value);
    ordered_json::sax_parse(body.constData(), body.constData() + body.size(), &builder);
    if (!value.is_object())
        throw std::runtime_error(std::string("Request body is not a JSON object but ") + value.type_name());
    return value;
}

}  // namespace http
