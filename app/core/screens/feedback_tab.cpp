/*
 * Drives the dashboard's feedback form: category chips, picking pictures, and submission. The
 * submission coroutine validates the trimmed fields and writes the feedback document, plus a
 * creator-contact document for a contact request. It then clears the form and opens the thank-you
 * dialog. Both coroutines take the dashboard's liveness token first and check it again after their
 * awaits before touching the tab. Flag setters emit only on a real change, and errors from the
 * picker and the cloud end as a debug log line or a failure snack bar.
 */
#include "app/core/screens/feedback_tab.h"

#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/feedback_documents.h"
#include "app/core/screens/file_picker.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "platform/cloud/cloud_app.h"
#include "platform/debug_log.h"
#include "platform/text/white_space.h"

#include <QPointer>
#include <optional>

namespace app {

namespace {

using Tone = SnackBarMessenger::Tone;

// Extensions are given without dots, as FilePicker expects.
const FilePicker::FilterGroup kImagesFilter{QStringLiteral("images"),
                                            {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                             QStringLiteral("webp"), QStringLiteral("bmp")}};

// Prefix of the failure snack bar, followed by the error's text.
const QString kSendErrorPrefix = QStringLiteral("सुझाव भेजने में त्रुटि: ");

// Why the form cannot be sent as it is, or nothing when it can.
std::optional<QString> validationProblem(const QString &category, const QString &phone, const QString &message)
{
    // A contact request is checked for a phone first and then a message, so an empty form reports
    // the missing phone.
    if (category == feedback::kContactDeveloper) {
        if (phone.isEmpty())
            return QStringLiteral("कृपया अपना 10 अंकों का मोबाइल नंबर दर्ज करें ताकि डेवलपर आपसे संपर्क कर सकें");
        if (message.isEmpty())
            return QStringLiteral("कृपया अपने प्रोजेक्ट या आवश्यकता का उद्देश्य लिखें");
        return std::nullopt;
    }
    // Other categories need only a message and ignore the phone; a bug gets its own wording, and
    // every other key gets the suggestion wording.
    if (!message.isEmpty())
        return std::nullopt;
    if (category == feedback::kBug)
        return QStringLiteral("कृपया समस्या का विवरण लिखें");
    return QStringLiteral("कृपया अपना सुझाव या विवरण लिखें");
}

// Only the three known keys pass, so selectCategory ignores anything else.
bool isCategory(const QString &key)
{
    return key == feedback::kSuggestion || key == feedback::kBug || key == feedback::kContactDeveloper;
}

}  // namespace

// The form starts on the suggestion category.
FeedbackTab::FeedbackTab(AppContext &app, const DashboardScreenState &dashboard, QObject *parent)
    : QObject(parent), _app(app), _dashboard(dashboard), _category(feedback::kSuggestion)
{
}

FeedbackTab::~FeedbackTab() = default;

void FeedbackTab::selectCategory(const QString &category)
{
    // With the same key or an unknown one, nothing changes and no signal fires.
    if (category == _category || !isCategory(category))
        return;
    _category = category;
    emit categoryChanged();
}

// The task is not kept; the coroutine handles its own errors.
void FeedbackTab::pickScreenshots() { pickFeedbackScreenshots(); }

// The model ignores an index that is out of range.
void FeedbackTab::removeScreenshot(int index) { _screenshots.removeAt(index); }

void FeedbackTab::submit() { submitFeedback(); }

void FeedbackTab::closeThanksDialog()
{
    // Emits only when the dialog was actually open.
    if (!_thanksDialogOpen)
        return;
    _thanksDialogOpen = false;
    emit thanksDialogOpenChanged();
}

void FeedbackTab::showFeedbackSuccessDialog(bool contact)
{
    // The contact flag is updated before the open flag, so anything reacting to the opening
    // already reads the matching kind.
    if (contact != _thanksForContact) {
        _thanksForContact = contact;
        emit thanksForContactChanged();
    }
    if (!_thanksDialogOpen) {
        _thanksDialogOpen = true;
        emit thanksDialogOpenChanged();
    }
}

// Titles stored with the document; an unknown key gets the suggestion title.
QString FeedbackTab::feedbackCategoryTitle(const QString &category)
{
    if (category == feedback::kBug)
        return QStringLiteral("समस्या या बग रिपोर्ट (Bug / Error Report)");
    if (category == feedback::kContactDeveloper)
        return QStringLiteral("डेवलपर से संपर्क / नया प्रोजेक्ट (Contact Developer)");
    return QStringLiteral("सुझाव या नया विचार (Suggestion / Feature Idea)");
}

void FeedbackTab::setSubmitting(bool submitting)
{
    if (_isSubmitting == submitting)
        return;
    _isSubmitting = submitting;
    emit isSubmittingChanged();
}

QCoro::Task<void> FeedbackTab::pickFeedbackScreenshots()
{
    const Liveness live = _dashboard.liveness();
    // A dashboard that is already gone opens no picker.
    if (!live)
        co_return;
    QStringList picked;
    try {
        auto picking = _app.filePicker().pickFiles({kImagesFilter});
        picked = co_await picking;
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("Error picking screenshots: "), error);
        co_return;
    }
    // A cancel gives an empty list, and a dashboard closed while the picker was open gets no
    // pictures.
    if (picked.isEmpty() || !live)
        co_return;
    // In the picker's order while there is room; the same file twice is two pictures.
    for (const QString &path : std::as_const(picked)) {
        // Example: with 3 pictures held and 4 picked, the first 2 are added and the rest dropped.
        if (_screenshots.count() >= kMaxScreenshots)
            break;
        _screenshots.append(path);
    }
}

QCoro::Task<void> FeedbackTab::submitFeedback()
{
    const Liveness live = _dashboard.liveness();
    if (!live)
        co_return;
    AppContext &context = _app;
    const QString category = _category;
    // Both fields are trimmed, so a message of only spaces counts as empty.
    const QString message = platform::trimWhiteSpace(_messageField.text());
    const QString phone = platform::trimWhiteSpace(_phoneField.text());

    // A validation failure shows a snack bar and never sets the submitting flag.
    if (const auto problem = validationProblem(category, phone, message)) {
        context.snackBars().show(*problem, Tone::Validation);
        co_return;
    }
    // Stays true through both writes and is cleared below once they end.
    setSubmitting(true);

    // The dashboard, and this tab with it, may be gone once a write has ended; only the liveness token and this
    // pointer say so.
    const QPointer<FeedbackTab> self(this);
    // Taken before any await from the copied category, so a chip change during the writes does not
    // alter it.
    const bool contact = feedback::isContactRequest(category);
    std::optional<QString> failure;
    try {
        // The sender is fixed before the first write; the account is read again later only for the
        // contact document's e-mail.
        const std::optional<cloud::Account> user = context.cloudApp().auth().currentAccount();
        const QString pairedEmail = _dashboard.pairedEmail();
        const feedback::Submission submission{
            .userId = feedback::senderUserId(_dashboard.pairedUid(), user),
            .userName = feedback::senderUserName(pairedEmail, user),
            .userEmail = feedback::senderUserEmail(pairedEmail, user),
            .phone = phone,
            .category = category,
            .categoryTitle = feedbackCategoryTitle(category),
            .message = message,
            .screenshotNames = feedback::screenshotNames(_screenshots.paths()),
        };
        const cloud::Map feedbackFields = feedback::feedbackDocument(submission, feedback::platformName());
        // If this write throws, the contact document is skipped and the error becomes the failure
        // shown to the user.
        auto feedbackWrite = context.cloudApp().database().addDocument(feedback::kFeedbackCollection, feedbackFields);
        co_await feedbackWrite;

        // The contact write has its own catch, so its failure is only logged and the user still
        // sees success.
        if (contact) {
            try {
                // The e-mail and the number of pictures as they stand now; what the dashboard held last once
                // it is gone.
                const QString emailNow = self ? self->_dashboard.pairedEmail() : pairedEmail;
                const int screenshotCount =
                    self ? self->_screenshots.count() : int(submission.screenshotNames.size());
                const cloud::Map contactFields = feedback::creatorContactDocument(
                    submission, feedback::senderUserEmail(emailNow, context.cloudApp().auth().currentAccount()),
                    screenshotCount);
                auto contactWrite =
                    context.cloudApp().database().addDocument(feedback::kCreatorContactsCollection, contactFields);
                co_await contactWrite;
            } catch (const std::exception &error) {
                platform::debugLogError(QStringLiteral("creator_contacts secondary write error: "), error);
            }
        }
    } catch (const std::exception &error) {
        // An error from reading the account, building the documents or the feedback write lands
        // here as text.
        failure = platform::errorText(error);
    }

    // Once the dashboard is gone, nothing of this tab is touched: no flag reset, no snack bar, no
    // clearing.
    if (!live)
        co_return;
    setSubmitting(false);
    if (failure) {
        context.snackBars().show(kSendErrorPrefix + *failure, Tone::Failure);
        co_return;
    }
    // On success the message and pictures are cleared, while the phone and category stay.
    _messageField.clear();
    _screenshots.clear();
    showFeedbackSuccessDialog(contact);
}

}  // namespace app
