#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

// Typed reading of the members of a JSON request body. Absent and null count the same; a member of
// another type throws MemberTypeError, whose text names the member and both types.
namespace request_members {

class MemberTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text member, or none when absent or null.
std::optional<QString> optionalText(const nlohmann::ordered_json &body, const char *name);
// A text member, or empty text when absent or null.
QString textOrEmpty(const nlohmann::ordered_json &body, const char *name);
// A text member that must be there.
QString requiredText(const nlohmann::ordered_json &body, const char *name);
// A whole number (no fraction, no text) within 64 bits that must be there.
qint64 requiredInteger(const nlohmann::ordered_json &body, const char *name);

}  // namespace request_members
