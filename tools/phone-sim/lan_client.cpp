/*
 * Sends single HTTP requests to the companion's LAN API and hands back the status and body. The
 * public methods only fix the method and content type for send, which builds an http URL from the
 * stored host and port, awaits the reply without blocking the event loop and throws only when no
 * HTTP status came back. Error statuses are returned for the caller to judge with expectSuccess,
 * and json turns a body into an object.
 */
#include "lan_client.h"

#include <QBuffer>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>
#include <stdexcept>

#include <qcoro/qcoronetworkreply.h>

namespace phone_sim {

nlohmann::ordered_json LanAnswer::json() const
{
    // With exceptions off, a malformed body parses to a discarded value, which, like an array or a
    // number, fails the object test below.
    auto parsed = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!parsed.is_object())
        throw std::runtime_error("the companion's answer is not a JSON object: " + body.toStdString());
    return parsed;
}

LanClient::LanClient(QString host, quint16 port) : _host(std::move(host)), _port(port)
{
    // Requests go straight to the host even when the environment sets a proxy.
    _network.setProxy(QNetworkProxy::NoProxy);
}

QCoro::Task<LanAnswer> LanClient::get(const QString &path)
{
    return send("GET", path, {}, {});
}

QCoro::Task<LanAnswer> LanClient::post(const QString &path)
{
    return send("POST", path, {}, {});
}

QCoro::Task<LanAnswer> LanClient::postJson(const QString &path, const nlohmann::ordered_json &body)
{
    return send("POST", path, QByteArray::fromStdString(body.dump()), "application/json");
}

QCoro::Task<LanAnswer> LanClient::put(const QString &path, const QByteArray &body)
{
    return send("PUT", path, body, "application/octet-stream");
}

QCoro::Task<LanAnswer> LanClient::send(QByteArray method, QString path, QByteArray body, QByteArray contentType)
{
    QUrl url;
    url.setScheme(QString::fromLatin1("http"));
    url.setHost(_host);
    url.setPort(_port);
    url.setPath(path);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

    QNetworkReply *reply = nullptr;
    if (method == "GET") {
        reply = _network.get(request);
    } else {
        // The body is handed over as a device that Qt reads while sending, so it must outlive this
        // call; making it a child of the reply frees it together with the reply.
        auto *payload = new QBuffer;
        payload->setData(body);
        payload->open(QIODevice::ReadOnly);
        reply = _network.sendCustomRequest(request, method, payload);
        payload->setParent(reply);
    }
    co_await reply;
    // The reply is only scheduled for deletion, so reading its status, body and error text below
    // is still valid.
    reply->deleteLater();

    LanAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    // Status 0 means no HTTP answer came at all (refused, reset, unknown host); answers such as
    // 404 or 503 are returned, not thrown.
    if (answer.status == 0)
        throw std::runtime_error(QString::fromLatin1("%1 %2 to %3:%4 failed: %5")
                                     .arg(QString::fromLatin1(method), path, _host)
                                     .arg(_port)
                                     .arg(reply->errorString())
                                     .toStdString());
    co_return answer;
}

void LanClient::expectSuccess(const QString &what, const LanAnswer &answer)
{
    if (!answer.ok())
        throw std::runtime_error(QString::fromLatin1("%1 answered %2: %3")
                                     .arg(what)
                                     .arg(answer.status)
                                     .arg(QString::fromUtf8(answer.body))
                                     .toStdString());
}

}  // namespace phone_sim
