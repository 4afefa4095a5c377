/*
 * Validates slash-separated database paths. parse splits the text on '/', checks every segment
 * with isValidSegment, and requires an even segment count for a document and an odd one for a
 * collection. Otherwise it throws CloudError "invalid-argument" naming the text and the kind
 * wanted. document, collection and child all build their result through parse.
 */
#include "platform/local_cloud/document_path.h"

#include "platform/cloud/cloud_error.h"

namespace local_cloud {

bool isValidSegment(const QString &segment)
{
    // Covers a single segment only, so an empty text or a doubled slash fails here as an empty
    // segment.
    return !segment.isEmpty() && segment.size() <= ResourcePath::kMaxSegmentLength && segment != QLatin1String(".")
           && segment != QLatin1String("..") && !segment.contains(QLatin1Char('/'))
           && !segment.contains(QChar(u'\0'));
}

ResourcePath ResourcePath::parse(const QString &text, bool wantDocument)
{
    const QStringList segments = text.split(QLatin1Char('/'));
    // Splitting an empty text yields one empty segment; starting from false rejects it before any
    // segment is looked at.
    bool valid = !text.isEmpty();
    for (const QString &segment : segments)
        valid = valid && isValidSegment(segment);
    // Example: "users/U/devices" gives 3 segments, which is odd, so it passes only when
    // wantDocument is false; "users/U" gives 2 and passes only as a document.
    if (!valid || (segments.size() % 2 == 0) != wantDocument)
        throw cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("invalid-argument"),
                                QStringLiteral("\"%1\" is not a valid %2 path")
                                    .arg(text, wantDocument ? QStringLiteral("document") : QStringLiteral("collection")));
    return ResourcePath(segments);
}

ResourcePath ResourcePath::document(const QString &text) { return parse(text, true); }

ResourcePath ResourcePath::collection(const QString &text) { return parse(text, false); }

ResourcePath ResourcePath::child(const QString &id) const
{
    // A child has the opposite kind, so a collection's child is a document and a document's child
    // is a collection; the joined text is parsed again in full.
    return parse(text() + QLatin1Char('/') + id, !isDocument());
}

}  // namespace local_cloud
