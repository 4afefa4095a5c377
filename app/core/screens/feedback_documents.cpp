/*
 * Works out who a feedback submission comes from and builds the documents it writes. One document
 * goes to the feedback collection; a contact request adds a second one for the creator contacts.
 * Each sender helper falls back through the pairing, the signed-in account and a fixed value, each
 * in its own order. The builders copy a Submission's fields, add constants and a server timestamp,
 * and derive the status and lead flag from the category.
 */
#include "app/core/screens/feedback_documents.h"

#include <QFileInfo>
#include <QSysInfo>

namespace app::feedback {

namespace {
// Sent as clientType in the feedback document and as platform in the contact document.
const QString kClientType = QStringLiteral("desktop");
// The feedback document names the build, not the program's version information.
const QString kFeedbackAppVersion = QStringLiteral("1.0.0");

// An absent text and an empty text both count as no text.
bool hasText(const std::optional<QString> &text) { return text && !text->isEmpty(); }

// Turns each string into a cloud list element, keeping the order.
cloud::List textList(const QStringList &texts)
{
    cloud::List list;
    list.reserve(texts.size());
    for (const QString &text : texts)
        list.emplace_back(text);
    return list;
}
}  // namespace

QString senderUserId(const QString &pairedUid, const std::optional<cloud::Account> &user)
{
    // The pairing's uid wins even over a signed-in account.
    if (!pairedUid.isEmpty())
        return pairedUid;
    if (user && !user->uid.isEmpty())
        return user->uid;
    return kAnonymousUserId;
}

QString senderUserName(const QString &pairedEmail, const std::optional<cloud::Account> &user)
{
    // Unlike the id and e-mail, the name prefers the account: if both exist, the account's display
    // name is used. An empty display name falls through to the paired e-mail.
    if (user && hasText(user->displayName))
        return *user->displayName;
    if (!pairedEmail.isEmpty())
        return pairedEmail;
    return kAnonymousUserName;
}

QString senderUserEmail(const QString &pairedEmail, const std::optional<cloud::Account> &user)
{
    if (!pairedEmail.isEmpty())
        return pairedEmail;
    // Only the presence of the account's e-mail is checked, not its length; there is no anonymous
    // e-mail, so the last fallback is an empty string.
    if (user && user->email)
        return *user->email;
    return QString();
}

QStringList screenshotNames(const QStringList &paths)
{
    QStringList names;
    names.reserve(paths.size());
    // Only the last path component is kept: "/pics/shot.png" gives "shot.png".
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    return names;
}

QString platformName() { return QSysInfo::kernelType().toLower(); }

bool isContactRequest(const QString &category) { return category == kContactDeveloper; }

cloud::Map feedbackDocument(const Submission &submission, const QString &platform)
{
    // The category decides both isBusinessLead and the status: a contact request gets "lead_new",
    // anything else gets "new".
    const bool contact = isContactRequest(submission.category);
    // screenshotCount is taken from the names list, so in this document the count and the names
    // always agree.
    return cloud::Map{
        {QStringLiteral("userId"), submission.userId},
        {QStringLiteral("userName"), submission.userName},
        {QStringLiteral("userEmail"), submission.userEmail},
        {QStringLiteral("userPhone"), submission.phone},
        {QStringLiteral("category"), submission.category},
        {QStringLiteral("categoryTitle"), submission.categoryTitle},
        {QStringLiteral("isBusinessLead"), contact},
        {QStringLiteral("message"), submission.message},
        {QStringLiteral("screenshotCount"), qint64(submission.screenshotNames.size())},
        {QStringLiteral("screenshotNames"), textList(submission.screenshotNames)},
        {QStringLiteral("clientType"), kClientType},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("appVersion"), kFeedbackAppVersion},
        {QStringLiteral("createdAt"), cloud::ServerTimestamp{}},
        {QStringLiteral("status"), contact ? QStringLiteral("lead_new") : QStringLiteral("new")},
    };
}

// The e-mail and the picture count come from the arguments, so the count can differ from the names
// list this document carries. Here platform holds the client type, not the kernel name.
// phoneAndReason joins phone and message: "12345" and "Shop site" give "12345 - Shop site".
cloud::Map creatorContactDocument(const Submission &submission, const QString &userEmail, int screenshotCount)
{
    return cloud::Map{
        {QStringLiteral("userId"), submission.userId},
        {QStringLiteral("userName"), submission.userName},
        {QStringLiteral("userEmail"), userEmail},
        {QStringLiteral("phoneNumber"), submission.phone},
        {QStringLiteral("phoneAndReason"), submission.phone + QStringLiteral(" - ") + submission.message},
        {QStringLiteral("purpose"), submission.message},
        {QStringLiteral("screenshotCount"), qint64(screenshotCount)},
        {QStringLiteral("screenshotNames"), textList(submission.screenshotNames)},
        {QStringLiteral("type"), QStringLiteral("business_lead")},
        {QStringLiteral("platform"), kClientType},
        {QStringLiteral("createdAt"), cloud::ServerTimestamp{}},
        {QStringLiteral("status"), QStringLiteral("pending")},
    };
}

}  // namespace app::feedback
