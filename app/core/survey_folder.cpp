#include "app/core/survey_folder.h"

#include "platform/text/white_space.h"

namespace {

// Shared by every survey whose vehicle number, owner name and survey id give no usable name.
const QString kUnknownFolder = QStringLiteral("Unknown");
const QString kJoiner = QStringLiteral(" - ");

// Characters Windows refuses in a file name; each becomes one underscore so the name keeps its length.
constexpr QStringView kReplacedCharacters = u"\\/:*?\"<>|";
constexpr QChar kReplacement = u'_';

}  // namespace

QString buildFolderName(const QString &vehicleNumber, const QString &ownerName, const QString &surveyId)
{
    // toUpper() is Unicode's own mapping, independent of the user's language settings.
    const QString vehicle = platform::trimWhiteSpace(vehicleNumber).toUpper();
    const QString owner = platform::trimWhiteSpace(ownerName);

    if (vehicle.isEmpty() && owner.isEmpty())
        return isValidPathComponent(surveyId) ? surveyId : kUnknownFolder;

    QString name = vehicle.isEmpty() ? owner : owner.isEmpty() ? vehicle : vehicle + kJoiner + owner;
    for (QChar &character : name) {
        if (kReplacedCharacters.contains(character))
            character = kReplacement;
    }
    return isValidPathComponent(name) ? name : kUnknownFolder;
}

bool isValidPathComponent(const QString &name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar character : name) {
        if (character == u'/' || character == u'\\' || character == u':' || character == QChar(0))
            return false;
    }
    return true;
}

bool isTooLongForAFileName(const QString &name)
{
    return name.toUtf8().size() > kMaxPathComponentBytes;
}
