#include "platform/http/json_body.h"

#include <QStringDecoder>
#include <stdexcept>

namespace http {

namespace {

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

}  // namespace

nlohmann::ordered_json jsonObjectBody(const Request &request)
{
    const QByteArray body = utf8Body(request);
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size());
    if (!value.is_object())
        throw std::runtime_error(std::string("Request body is not a JSON object but ") + value.type_name());
    return value;
}

}  // namespace http
