#pragma once

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace app {

// A text field's content, owned by a screen's state so that it survives a rebuild of the view.
class TextFieldController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    using QObject::QObject;
    QString text() const { return _text; }
    void setText(const QString &text)
    {
        if (text == _text)
            return;
        _text = text;
        emit textChanged();
    }
    Q_INVOKABLE void clear() { setText(QString()); }

signals:
    void textChanged();

private:
    QString _text;
};

}  // namespace app
