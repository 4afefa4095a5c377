#pragma once

#include "platform/cloud/account_client.h"
#include "platform/cloud/value.h"

#include <QString>
#include <QStringList>
#include <optional>

// What a feedback submission writes to the cloud: who sends it, and its two documents.
namespace app::feedback {

// The categories' keys, in the order the tab offers them.
inline const QString kSuggestion = QStringLiteral("suggestion");
inline const QString kBug = QStringLiteral("bug");
inline const QString kContactDeveloper = QStringLiteral("contact_dev");

inline const QString kFeedbackCollection = QStringLiteral("feedback");
inline const QString kCreatorContactsCollection = QStringLiteral("creator_contacts");

// Stand-ins for a sender that neither the pairing nor the account names.
inline const QString kAnonymousUserId = QStringLiteral("desktop_user");
inline const QString kAnonymousUserName = QStringLiteral("Morvantis Desktop User");

// The paired uid, else the signed-in account's uid, else the anonymous id.
QString senderUserId(const QString &pairedUid, const std::optional<cloud::Account> &user);
// The account's display name, else the paired e-mail, else the anonymous name.
QString senderUserName(const QString &pairedEmail, const std::optional<cloud::Account> &user);
// The paired e-mail, else the account's e-mail, else "".
QString senderUserEmail(const QString &pairedEmail, const std::optional<cloud::Account> &user);

// The file names of the picked pictures, in order; their folders stay on this computer.
QStringList screenshotNames(const QStringList &paths);

// The operating system as the feedback document names it: the kernel's name in lower case ("linux").
QString platformName();

// What one submission sends, as it stood before the first write.
struct Submission {
    QString userId;
    QString userName;
    QString userEmail;
    QString phone;
    QString category;
    QString categoryTitle;
    QString message;
    QStringList screenshotNames;
};

bool isContactRequest(const QString &category);

// The document added to the feedback collection.
cloud::Map feedbackDocument(const Submission &submission, const QString &platform);

// The document added to the creator contacts for a contact request. The e-mail and the number of pictures are
// read again after the feedback write, so they are given apart.
cloud::Map creatorContactDocument(const Submission &submission, const QString &userEmail, int screenshotCount);

}  // namespace app::feedback
