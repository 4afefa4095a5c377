#pragma once

#include <QColor>
#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace app {

// The program's asset folder as the views reach it (the QML singleton "Assets"): the URL of a file, and the URL
// of a one-colour icon drawn in a colour of the views' choosing.
class AssetFolder : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Assets)
    QML_SINGLETON
public:
    using QObject::QObject;

    // A file of the asset folder, e.g. "images/morvantis_logo.jpg".
    Q_INVOKABLE QUrl file(const QString &relativePath) const;
    // A one-colour icon of the asset folder (e.g. "icons/folder.svg") with each pixel's colour replaced by the
    // colour and its transparency kept, as TintedIconProvider draws it.
    Q_INVOKABLE QUrl icon(const QString &relativePath, const QColor &color) const;
};

// Draws the icons of AssetFolder::icon. The id is "<aarrggbb>/<relative path>".
class TintedIconProvider : public QQuickImageProvider {
public:
    // The image provider's name in "image://<name>/..." URLs.
    static constexpr auto kName = "tintedAsset";

    TintedIconProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

}  // namespace app
