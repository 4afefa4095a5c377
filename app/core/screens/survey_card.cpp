/*
 * Builds a survey card from a cloud document's fields. The read helpers turn an absent field, or
 * one of another type, into nullopt, and fromDocument replaces that with a default. matches
 * filters cards against lower-cased search strings prepared once here.
 */
#include "app/core/screens/survey_card.h"

#include "app/core/survey_folder.h"
#include "platform/cloud/cloud_database.h"
#include "platform/text/white_space.h"

#include <QLocale>
#include <optional>

namespace app {

namespace {

const QString kNoPlate = QStringLiteral("N/A");
// Qt's pattern for "dd MMM yyyy, hh:mm a": with AP present, hh counts the hours of the 12-hour clock.
const QString kCreatedPattern = QStringLiteral("dd MMM yyyy, hh:mm AP");

std::optional<QString> text(const cloud::Map &fields, const QString &name)
{
    const cloud::Value &value = fields.value(name);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// An integer passes unchanged, and a double is truncated toward zero, so 12.9 gives 12.
std::optional<qint64> count(const cloud::Map &fields, const QString &name)
{
    const cloud::Value &value = fields.value(name);
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return qint64(value.toDouble());
    return std::nullopt;
}

QString createdTextOf(const cloud::Map &fields)
{
    const cloud::Value &value = fields.value(QStringLiteral("createdAt"));
    if (!value.isTimestamp())
        return QString();
    // A fixed English locale keeps the month and AM/PM names the same whatever the system
    // language. The timestamp is shown in the machine's local time zone.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(value.toTimestamp().toDateTime().toLocalTime(), kCreatedPattern);
}

}  // namespace

SurveyCard SurveyCard::fromDocument(const cloud::DocumentSnapshot &document)
{
    const cloud::Map &fields = document.fields;
    const std::optional<QString> vehicle = text(fields, QStringLiteral("vehicleNumber"));
    const std::optional<QString> owner = text(fields, QStringLiteral("ownerName"));

    SurveyCard card;
    card.surveyId = document.id;
    card.vehicleNumber = vehicle.value_or(QString());
    // toUpper() and toLower() are Unicode's own mappings, whatever the user's language.
    card.plate = vehicle ? vehicle->toUpper() : kNoPlate;
    card.owner = platform::trimWhiteSpace(owner.value_or(QString()));
    card.createdText = createdTextOf(fields);
    card.photoCount = count(fields, QStringLiteral("photoCount")).value_or(0);
    card.videoCount = count(fields, QStringLiteral("videoCount")).value_or(0);
    // A stored total wins even when it disagrees with its parts. Without one, 3 photos and 2
    // videos give 5.
    card.totalCount = count(fields, QStringLiteral("totalMediaCount")).value_or(card.photoCount + card.videoCount);
    card.folderName = buildFolderName(card.vehicleNumber, card.owner, card.surveyId);
    card._searchVehicle = card.vehicleNumber.toLower();
    // Search uses the untrimmed owner name as stored, unlike the trimmed one that is shown.
    card._searchOwner = owner.value_or(QString()).toLower();
    return card;
}

bool SurveyCard::matches(const QString &lowerCaseQuery) const
{
    // An empty query matches every card. The caller must lower-case the query, since only the
    // stored side is lowered here.
    return lowerCaseQuery.isEmpty() || _searchVehicle.contains(lowerCaseQuery) || _searchOwner.contains(lowerCaseQuery);
}

}  // namespace app
