#pragma once

#include "platform/cloud/value.h"

#include <QString>
#include <optional>
#include <stdexcept>

namespace cloud {

// A document field that holds another type than its reader expects.
class FieldTypeError : public std::runtime_error {
public:
    // expected: the type's name as the error text gives it ("String", "bool", ...).
    FieldTypeError(const QString &field, const Value &value, const char *expected);
};

// Typed reading of a document's fields. Absent and null both read as none; a value of another type throws
// FieldTypeError, whose text is "field F holds a T, expected E".
const Value *presentField(const Map &fields, const QString &name);
std::optional<QString> textField(const Map &fields, const QString &name);
std::optional<bool> boolField(const Map &fields, const QString &name);

}  // namespace cloud
