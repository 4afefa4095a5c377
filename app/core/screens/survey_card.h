#pragma once

#include <QString>

namespace cloud {
struct DocumentSnapshot;
}

namespace app {

// What one survey card shows, read from the phone's `visits` document. A field that is absent, null or of
// another type than the phone writes counts as absent.
struct SurveyCard {
    QString surveyId;
    // As stored; empty when absent. It names the folder, never the plate's "N/A".
    QString vehicleNumber;
    // The vehicle number in upper case, "N/A" when absent.
    QString plate;
    // Trimmed; empty when absent.
    QString owner;
    // "07 Mar 2025, 04:05 PM" in local time; empty without a creation time.
    QString createdText;
    qint64 photoCount = 0;
    qint64 videoCount = 0;
    // As stored, else photos plus videos.
    qint64 totalCount = 0;
    QString folderName;

    static SurveyCard fromDocument(const cloud::DocumentSnapshot &document);

    // Whether the lower-cased vehicle number or owner name as stored (untrimmed) contains the query.
    bool matches(const QString &lowerCaseQuery) const;

    friend bool operator==(const SurveyCard &, const SurveyCard &) = default;

private:
    QString _searchVehicle;
    QString _searchOwner;
};

}  // namespace app
