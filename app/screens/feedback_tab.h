#pragma once

#include "app/screens/feedback_screenshot_model.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace app {

class DashboardScreenState;
class FilePicker;

// The dashboard's feedback form: its category, phone and message fields and picked pictures (fields of the
// dashboard, so that they outlast a change of tab), the submission to the cloud and the thank-you dialog.
class FeedbackTab : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString category READ category NOTIFY changed)
    Q_PROPERTY(QObject *phoneField READ phoneField NOTIFY changed)
    Q_PROPERTY(QObject *messageField READ messageField NOTIFY changed)
    Q_PROPERTY(QObject *screenshots READ screenshots CONSTANT)
    Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)
    Q_PROPERTY(bool thanksDialogOpen READ thanksDialogOpen NOTIFY changed)
    Q_PROPERTY(bool thanksForContact READ thanksForContact NOTIFY changed)
public:
    static constexpr int kMaxScreenshots = 5;

    explicit FeedbackTab(DashboardScreenState &dashboard, QObject *parent = nullptr);
    ~FeedbackTab() override;

    QString category() const;
    // Null once the dashboard has released its text fields.
    QObject *phoneField() const;
    QObject *messageField() const;
    FeedbackScreenshotModel *screenshots() { return &_screenshots; }
    bool isSubmitting() const;
    bool thanksDialogOpen() const { return _thanksDialogOpen; }
    bool thanksForContact() const { return _thanksForContact; }

    // A chip: another category is chosen; the chosen one cannot be deselected.
    Q_INVOKABLE void selectCategory(const QString &category);
    // The attachment button: starts _pickFeedbackScreenshots.
    Q_INVOKABLE void pickScreenshots();
    // A thumbnail's remove control.
    Q_INVOKABLE void removeScreenshot(int index);
    // The submit button: starts _submitFeedback.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void closeThanksDialog();

    // Adds the pictures the user picks, up to kMaxScreenshots in all. It catches its own errors.
    QCoro::Task<void> _pickFeedbackScreenshots();
    // Checks the form, writes the feedback (and a contact request's second document) and thanks the user, or
    // shows why not. It catches its own errors.
    QCoro::Task<void> _submitFeedback();
    void _showFeedbackSuccessDialog(bool contact);
    static QString _getFeedbackCategoryTitle(const QString &category);

signals:
    void changed();

private:
    void setSubmitting(bool submitting);

    DashboardScreenState &_dashboard;
    FeedbackScreenshotModel _screenshots;
    bool _thanksDialogOpen = false;
    bool _thanksForContact = false;
};

}  // namespace app
