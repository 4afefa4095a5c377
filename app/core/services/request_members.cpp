/*
 * Reads typed members from a JSON body. present turns absent and null into nullptr, so every
 * reader treats both alike. Each reader then checks the JSON type and throws MemberTypeError with
 * a message naming the member, the found type and the expected type.
 */
#include "app/core/services/request_members.h"

#include <limits>

namespace request_members {

namespace {

using nlohmann::ordered_json;

// Returns a pointer into body, valid only while body is unchanged.
const ordered_json *present(const ordered_json &body, const char *name)
{
    const auto member = body.find(name);
    if (member == body.end() || member->is_null())
        return nullptr;
    return &*member;
}

[[noreturn]] void wrongType(const char *name, const char *expected, const ordered_json &value)
{
    throw MemberTypeError(std::string("type '") + value.type_name() + "' of member '" + name
                          + "' is not a subtype of type '" + expected + "'");
}

[[noreturn]] void missing(const char *name, const char *expected)
{
    // A missing or null member is reported as type 'Null', in the same form as wrongType.
    throw MemberTypeError(std::string("type 'Null' of member '") + name + "' is not a subtype of type '" + expected
                          + "'");
}

}  // namespace

std::optional<QString> optionalText(const ordered_json &body, const char *name)
{
    const ordered_json *value = present(body, name);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(name, "String", *value);
    return QString::fromStdString(value->get_ref<const std::string &>());
}

QString textOrEmpty(const ordered_json &body, const char *name)
{
    return optionalText(body, name).value_or(QString());
}

QString requiredText(const ordered_json &body, const char *name)
{
    const std::optional<QString> text = optionalText(body, name);
    if (!text)
        missing(name, "String");
    return *text;
}

qint64 requiredInteger(const ordered_json &body, const char *name)
{
    const ordered_json *value = present(body, name);
    if (!value)
        missing(name, "int");
    // Non-negative JSON integers are held as unsigned. 9223372036854775807 passes, but
    // 9223372036854775808 exceeds qint64 and throws instead of wrapping.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw MemberTypeError(std::string("member '") + name + "' is beyond the range of a 64-bit integer");
        return qint64(number);
    }
    // Unsigned numbers are handled above, so this rejects floats such as 2.0 or 1.5, strings and
    // booleans.
    if (!value->is_number_integer())
        wrongType(name, "int", *value);
    return value->get<qint64>();
}

}  // namespace request_members
