#pragma once

#include <QString>
#include <QStringList>

namespace local_cloud {

// A checked slash path of the database: a collection has an odd number of segments ("users",
// "users/U/devices"), a document an even one ("users/U"). Segments are never empty, ".", ".." or longer than
// kMaxSegmentLength.
class ResourcePath {
public:
    static constexpr int kMaxSegmentLength = 1500;

    // Throw CloudError ("invalid-argument") when text is no path of that kind.
    static ResourcePath document(const QString &text);
    static ResourcePath collection(const QString &text);

    const QStringList &segments() const { return _segments; }
    QString text() const { return _segments.join(QLatin1Char('/')); }
    bool isDocument() const { return _segments.size() % 2 == 0; }
    // The last segment: a document's id or a collection's name.
    QString lastSegment() const { return _segments.last(); }
    // A document's collection.
    QString parentText() const { return _segments.mid(0, _segments.size() - 1).join(QLatin1Char('/')); }
    ResourcePath child(const QString &id) const;

private:
    explicit ResourcePath(QStringList segments) : _segments(std::move(segments)) {}
    static ResourcePath parse(const QString &text, bool wantDocument);

    QStringList _segments;
};

// A single segment that is safe as a document id.
bool isValidSegment(const QString &segment);

}  // namespace local_cloud
