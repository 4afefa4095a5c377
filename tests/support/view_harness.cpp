/*
 * Builds the shell in a window of its own and reads the result back: collectTexts and findItem
 * walk the item tree from the window's content item, the engine's warnings signal fills the
 * warning list, and screenshot grabs the window into a PNG.
 */
#include "tests/support/view_harness.h"

#include "app/core/app_context.h"

#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

namespace testing_support {

namespace {
void collectTexts(const QQuickItem *item, QStringList &texts)
{
    // A hidden item prunes its whole subtree, so texts inside invisible parents are never
    // collected.
    if (!item->isVisible())
        return;
    for (const char *property : {"text", "placeholderText", "title"}) {
        const QVariant value = item->property(property);
        // Only string values count; an empty string or a property the item does not have is
        // skipped.
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            texts << value.toString();
    }
    for (const QQuickItem *child : item->childItems())
        collectTexts(child, texts);
}

QQuickItem *findItem(QQuickItem *item, const QString &objectName)
{
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

QString screenshotFolder()
{
    const QString configured = qEnvironmentVariable("MORVANTIS_SCREENSHOT_DIR");
    return configured.isEmpty() ? QDir::currentPath() + QStringLiteral("/screenshots") : configured;
}
}  // namespace

ViewHarness::ViewHarness(app::AppContext &context, QSize size) : _window(std::make_unique<QQuickWindow>())
{
    app::Shell::prepareStyle();
    _window->resize(size);
    _window->setColor(Qt::white);
    _shell = std::make_unique<app::Shell>(context, _window.get());
    // Connected before load, so warnings raised while the QML loads are kept too.
    QObject::connect(&_shell->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            _warnings << warning.toString();
    });
    _shell->load();
    _window->show();
}

ViewHarness::~ViewHarness()
{
    // The shell goes before the window it was made for.
    _shell.reset();
    _window.reset();
}

QStringList ViewHarness::visibleTexts() const
{
    QStringList texts;
    collectTexts(_window->contentItem(), texts);
    return texts;
}

bool ViewHarness::shows(const QString &text) const { return visibleTexts().contains(text); }

QQuickItem *ViewHarness::item(const QString &objectName) const { return findItem(_window->contentItem(), objectName); }

QString ViewHarness::screenshot(const QString &name, std::chrono::milliseconds settle)
{
    if (settle.count() > 0)
        QTest::qWait(int(settle.count()));
    const QString folder = screenshotFolder();
    // mkpath makes the folder and any missing parents, so the first screenshot of a run works in a
    // fresh build folder.
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    _window->grabWindow().save(path);
    return path;
}

}  // namespace testing_support
