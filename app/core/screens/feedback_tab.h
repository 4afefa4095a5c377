#pragma once

#include "app/core/screens/feedback_screenshot_model.h"
#include "app/core/screens/text_field_controller.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <qcoro/qcorotask.h>

namespace app {

class AppContext;
class DashboardScreenState;

// The dashboard's feedback form: its category, phone and message fields and picked pictures (kept as long as
// the dashboard, so that they outlast a change of tab), the submission to the cloud and the thank-you dialog.
// It reads the paired account from the dashboard.
class FeedbackTab : public QObject {
    Q_OBJECT
    // The view of the same name shows it.
    QML_NAMED_ELEMENT(FeedbackTabState)
    QML_UNCREATABLE("made by its screen")
    Q_PROPERTY(QString category READ category NOTIFY categoryChanged)
    Q_PROPERTY(app::TextFieldController *phoneField READ phoneField CONSTANT)
    Q_PROPERTY(app::TextFieldController *messageField READ messageField CONSTANT)
    Q_PROPERTY(app::FeedbackScreenshotModel *screenshots READ screenshots CONSTANT)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY isSubmittingChanged)
    Q_PROPERTY(bool thanksDialogOpen READ thanksDialogOpen NOTIFY thanksDialogOpenChanged)
    Q_PROPERTY(bool thanksForContact READ thanksForContact NOTIFY thanksForContactChanged)
public:
    static constexpr int kMaxScreenshots = 5;

    FeedbackTab(AppContext &app, const DashboardScreenState &dashboard, QObject *parent = nullptr);
    ~FeedbackTab() override;

    QString category() const { return _category; }
    TextFieldController *phoneField() { return &_phoneField; }
    TextFieldController *messageField() { return &_messageField; }
    FeedbackScreenshotModel *screenshots() { return &_screenshots; }
    bool isSubmitting() const { return _isSubmitting; }
    bool thanksDialogOpen() const { return _thanksDialogOpen; }
    bool thanksForContact() const { return _thanksForContact; }

    // A chip: another category is chosen; the chosen one cannot be deselected.
    Q_INVOKABLE void selectCategory(const QString &category);
    // The attachment button: starts pickFeedbackScreenshots.
    Q_INVOKABLE void pickScreenshots();
    // A thumbnail's remove control.
    Q_INVOKABLE void removeScreenshot(int index);
    // The submit button: starts submitFeedback.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void closeThanksDialog();

    // Adds the pictures the user picks, up to kMaxScreenshots in all. It catches its own errors.
    QCoro::Task<void> pickFeedbackScreenshots();
    // Checks the form, writes the feedback (and a contact request's second document) and thanks the user, or
    // shows why not. It catches its own errors.
    QCoro::Task<void> submitFeedback();

signals:
    void categoryChanged();
    void isSubmittingChanged();
    void thanksDialogOpenChanged();
    void thanksForContactChanged();

private:
    static QString feedbackCategoryTitle(const QString &category);
    void showFeedbackSuccessDialog(bool contact);
    void setSubmitting(bool submitting);

    AppContext &_app;
    const DashboardScreenState &_dashboard;
    QString _category;
    TextFieldController _phoneField;
    TextFieldController _messageField;
    FeedbackScreenshotModel _screenshots;
    bool _isSubmitting = false;
    bool _thanksDialogOpen = false;
    bool _thanksForContact = false;
};

}  // namespace app
