#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace phone_sim {

struct LanAnswer {
    int status = 0;
    QByteArray body;

    bool ok() const { return status >= 200 && status < 300; }
    // The body as a JSON object; throws when it is none.
    nlohmann::ordered_json json() const;
};

// Talks to the companion's LAN API the way the phone does: plain HTTP/1.1, no proxy.
class LanClient {
public:
    LanClient(QString host, quint16 port);

    // Throws std::runtime_error when no answer comes (refused, reset).
    QCoro::Task<LanAnswer> get(const QString &path);
    QCoro::Task<LanAnswer> post(const QString &path);  // without a body
    QCoro::Task<LanAnswer> postJson(const QString &path, const nlohmann::ordered_json &body);
    QCoro::Task<LanAnswer> put(const QString &path, const QByteArray &body);

    // An answer that is no success becomes an error naming the route, its status and body.
    static void expectSuccess(const QString &what, const LanAnswer &answer);

private:
    // By value: the callers hand over temporaries and return the task before it ends.
    QCoro::Task<LanAnswer> send(QByteArray method, QString path, QByteArray body, QByteArray contentType);

    QString _host;
    quint16 _port;
    QNetworkAccessManager _network;
};

}  // namespace phone_sim
