/*
 * Typed reads of document fields built on presentField, which treats a missing key and a stored
 * null alike. Each reader returns none for both and throws FieldTypeError only for a present value
 * of another type.
 */
#include "platform/cloud/document_fields.h"

namespace cloud {

// Example: reading an integer field "age" as text gives "field age holds a int, expected String",
// with the type name taken from Value::typeName.
FieldTypeError::FieldTypeError(const QString &field, const Value &value, const char *expected)
    : std::runtime_error(QStringLiteral("field %1 holds a %2, expected %3")
                             .arg(field, value.typeName(), QLatin1String(expected))
                             .toStdString())
{
}

const Value *presentField(const Map &fields, const QString &name)
{
    const Value *value = fields.find(name);
    return value && !value->isNull() ? value : nullptr;
}

std::optional<QString> textField(const Map &fields, const QString &name)
{
    const Value *value = presentField(fields, name);
    if (!value)
        return std::nullopt;
    // No conversion is attempted: the string "true" in a field read by boolField throws.
    if (!value->isString())
        throw FieldTypeError(name, *value, "String");
    return value->toString();
}

std::optional<bool> boolField(const Map &fields, const QString &name)
{
    const Value *value = presentField(fields, name);
    if (!value)
        return std::nullopt;
    if (!value->isBool())
        throw FieldTypeError(name, *value, "bool");
    return value->toBool();
}

}  // namespace cloud
