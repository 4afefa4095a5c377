#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>
#include <chrono>

namespace app {

// The application-wide snack bar: one message at a time at the bottom of the window, kept across screen
// changes. A new message replaces the one shown.
class SnackBarMessenger : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application owns the snack bars")
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QString color READ color NOTIFY colorChanged)
public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4'000};

    enum class Tone {
        Neutral,     // dark grey: a plain notice
        Success,     // green
        Failure,     // red
        Validation,  // orange: the user must correct something
        Disconnect,  // dark orange: the phone ended the pairing
    };
    Q_ENUM(Tone)

    explicit SnackBarMessenger(QObject *parent = nullptr);

    void show(const QString &text, Tone tone, std::chrono::milliseconds duration = kDefaultDuration);
    Q_INVOKABLE void dismiss();

    bool isVisible() const { return _visible; }
    QString text() const { return _text; }
    Tone tone() const { return _tone; }
    // The background colour of the tone, "#rrggbb".
    QString color() const;
    std::chrono::milliseconds duration() const { return _duration; }

signals:
    void visibleChanged();
    void textChanged();
    void colorChanged();
    // Each message shown or dismissed, for those who count messages: a repeated message counts again.
    void changed();

private:
    QTimer _timer;
    bool _visible = false;
    QString _text;
    Tone _tone = Tone::Success;
    std::chrono::milliseconds _duration = kDefaultDuration;
};

}  // namespace app
