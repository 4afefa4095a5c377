/*
 * Drives the feedback tab's QML views inside a ViewHarness window. FeedbackView opens a dashboard
 * in a fresh AppFixture, and each test then finds items by object name, changes state through the
 * tab's C++ controllers or by invoking a button's clicked signal, and checks the rendered texts,
 * geometry and scrolling. Most cases save screenshots through the harness and end by requiring
 * that it collected no warnings. Bindings, layout and picks settle only while the event loop runs,
 * so checks wait through QTRY_ macros or qWaitForPolish rather than reading results at once.
 */
#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/feedback_tab.h"
#include "app/core/screens/navigator.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/display_test.h"
#include "tests/support/view_harness.h"

#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

using testing_support::AppFixture;
using testing_support::ViewHarness;

namespace {

// These texts must show whatever category is chosen. eachCategoryShowsItsOwnTexts appends them to
// each row's own list.
const QStringList kTextsOfEveryCategory{
    "आप किस उद्देश्य से संदेश भेजना चाहते हैं?",
    "सुझाव या नया विचार (Suggestion)",
    "समस्या या बग रिपोर्ट (Bug Report)",
    "डेवलपर से संपर्क / नया प्रोजेक्ट (Contact Developer)",
    "+ जोड़ें (+ Add)",
    "गोपनीयता आश्वासन: आपके द्वारा भेजा गया संदेश सीधे हमारी तकनीकी टीम को प्राप्त होता है। यह अन्य किसी "
    "उपयोगकर्ता को नहीं दिखता।",
    "98765 43210",
    "+91",
};

// The feedback tab of a dashboard shown in the harness's window.
struct FeedbackView {
    // Members are initialised in declaration order: fixture, then harness, then tab. Both
    // initialisers can therefore use the fixture's context, and the harness exists before the
    // dashboard is opened.
    FeedbackView()
        : harness(fixture.context()),
          tab(*fixture.context()
                   .navigator()
                   .replaceWith<app::DashboardScreenState>(fixture.context(), 3, false)
                   .feedbackTab())
    {
    }

    // An item of the view by its object name, through the item tree (popups included).
    QQuickItem *item(const QString &objectName) { return itemBelow(harness.window().contentItem(), objectName); }

    // Searches depth-first, in pre-order, returning the first match and nullptr when nothing
    // matches. The starting parent itself is never compared.
    static QQuickItem *itemBelow(QQuickItem *parent, const QString &objectName)
    {
        for (QQuickItem *child : parent->childItems()) {
            if (child->objectName() == objectName)
                return child;
            if (QQuickItem *found = itemBelow(child, objectName))
                return found;
        }
        return nullptr;
    }

    // Real pictures, so that the thumbnails show something.
    void pickPictures(const QStringList &colours)
    {
        QStringList paths;
        for (const QString &colour : colours) {
            // Each picture is 160x120, filled with the given colour and a white rectangle. It is
            // saved in the fixture's directory under the colour without its first character, so
            // "#4caf50" becomes 4caf50.png. The QPainter is a temporary, so painting ends with its
            // statement, before the save.
            QImage picture(160, 120, QImage::Format_RGB32);
            picture.fill(QColor(colour));
            QPainter(&picture).fillRect(20, 20, 60, 40, Qt::white);
            paths << fixture.dir.filePath(colour.mid(1) + ".png");
            picture.save(paths.last());
        }
        fixture.filePicker.answers = {paths};
        // Primes the picker with every path as a single answer, then emits the add button's
        // clicked signal, so the pick runs through the view. The caller must wait for the rows to
        // arrive.
        QMetaObject::invokeMethod(item("addScreenshotsButton"), "clicked");
    }

    app::TextFieldController &field(QObject *controller)
    {
        // The controller is cast and dereferenced without a check, so it must really be a
        // TextFieldController.
        return *qobject_cast<app::TextFieldController *>(controller);
    }

    AppFixture fixture;
    ViewHarness harness;
    app::FeedbackTab &tab;
};

}  // namespace

class FeedbackViewsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a category with the texts only it shows. The first text is its headline,
    // which also serves to check that the other headlines are absent.
    void eachCategoryShowsItsOwnTexts_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("texts");

        QTest::newRow("suggestion") << "suggestion" << QStringList{
            "हम आपके लिए ऐप बना रहे हैं!",
            "कोई नया फीचर चाहिए या कोई सुधार? हमें बेझिझक बताएं — हम आपके सुझावों से Morvantis को बेहतर बनाते हैं!",
            "फ़ोन नंबर (वैकल्पिक - यदि आप कॉल पर समाधान चाहते हैं)",
            "नंबर दर्ज करने पर हमारी टीम समस्या निवारण हेतु आपसे बात कर सकेगी।",
            "सुझाव या फीचर का विवरण (Suggestion Details): *",
            "विस्तार से बताएं कि कौन सा नया फीचर या बदलाव आपके काम को और आसान व तेज बनाएगा...",
            "स्क्रीनशॉट जोड़ें (वैकल्पिक)",
            "सुझाव भेजें (Submit Suggestion)",
        };
        QTest::newRow("bug") << "bug" << QStringList{
            "कोई समस्या या बग मिला?",
            "ऐप में क्या गड़बड़ हुई या क्या नहीं चला? हमें बताएं, हमारी तकनीकी टीम इसे तुरंत ठीक करेगी ताकि आपका काम न "
            "रुके।",
            "फ़ोन नंबर (वैकल्पिक - यदि आप कॉल पर समाधान चाहते हैं)",
            "नंबर दर्ज करने पर हमारी टीम समस्या निवारण हेतु आपसे बात कर सकेगी।",
            "समस्या का पूरा विवरण (Issue Description): *",
            "क्या समस्या आ रही है? किस स्क्रीन पर हुई और क्या कोई एरर मैसेज दिखा? विस्तार से लिखें...",
            "स्क्रीनशॉट जोड़ें (वैकल्पिक)",
            "बग रिपोर्ट भेजें (Submit Bug Report)",
        };
        QTest::newRow("contact_dev") << "contact_dev" << QStringList{
            "नया प्रोजेक्ट या कस्टम सॉफ्टवेयर?",
            "क्या आप अपनी फर्म हेतु अलग ऐप, वेब पोर्टल या विशेष ऑटोमेशन बनवाना चाहते हैं? हमारे डेवलपर से सीधे जुड़ें — "
            "नीचे नंबर दर्ज करें।",
            "आपका फ़ोन / WhatsApp नंबर (अनिवार्य - Required)",
            "डेवलपर इस नंबर पर कॉल या WhatsApp द्वारा सीधे संपर्क करेंगे।",
            "प्रोजेक्ट का विवरण या उद्देश्य (Project Details): *",
            "कस्टम सॉफ्टवेयर, नया फीचर आवश्यकता अथवा साझेदारी के संबंध में विस्तार से लिखें...",
            "प्रोजेक्ट स्केच / फ़ोटो जोड़ें (वैकल्पिक)",
            "डेवलपर से संपर्क अनुरोध भेजें (Send Request)",
        };
    }

    void eachCategoryShowsItsOwnTexts()
    {
        QFETCH(QString, category);
        QFETCH(QStringList, texts);

        FeedbackView view;
        view.tab.selectCategory(category);
        view.pickPictures({"#4caf50", "#ff9800", "#3f51b5"});
        // The pick started by the click is asynchronous, so the count is polled until all three
        // thumbnails are in the model.
        QTRY_COMPARE(view.tab.screenshots()->count(), 3);

        QTRY_VERIFY(view.harness.shows(texts.first()));
        for (const QString &text : texts + kTextsOfEveryCategory)
            QVERIFY2(view.harness.shows(text), qPrintable(text));
        // No text of another category is left behind.
        const QStringList shown = view.harness.visibleTexts();
        // Each of the three headlines must be visible exactly when it is this row's own headline.
        for (const QString other : {"हम आपके लिए ऐप बना रहे हैं!", "कोई समस्या या बग मिला?", "नया प्रोजेक्ट या कस्टम सॉफ्टवेयर?"})
            QCOMPARE(shown.contains(other), other == texts.first());
        QTest::qWait(1000);  // the header's change of tint, on a busy machine
        view.harness.screenshot("feedback-" + category);
        // The end of the form: the thumbnails, the privacy note and the submit button.
        QQuickItem *page = view.item("feedbackPage");
        QVERIFY(page);
        // Setting contentY to contentHeight minus the page's height scrolls to the end, so the
        // second screenshot shows the bottom of the form.
        page->setProperty("contentY", page->property("contentHeight").toReal() - page->height());
        view.harness.screenshot("feedback-" + category + "-end");
        QCOMPARE(view.harness.warnings(), QStringList());
    }

    void aSubmissionShowsItsSendingStateThenItsThanks_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("texts");

        // Each row pairs a category with its thanks texts. The first text is the dialog's title,
        // used to wait for the dialog and to check that it has gone after Done.
        QTest::newRow("contact request") << "contact_dev" << QStringList{
            "अनुरोध प्राप्त हुआ!",
            "हमारी टीम जल्द ही आपसे आपके प्रोजेक्ट के संबंध में चर्चा करने के लिए संपर्क करेगी।",
            "डेवलपर आपके फ़ोन / WhatsApp नंबर पर संपर्क करेंगे।",
            "ठीक है (Done)",
        };
        QTest::newRow("suggestion") << "suggestion" << QStringList{
            "बहुत-बहुत धन्यवाद!",
            "आपका संदेश सीधे हमारी इंजीनियरिंग टीम तक पहुँच गया है! हम आपके इनपुट पर सक्रिय रूप से काम करेंगे ताकि "
            "Morvantis आपके लिए और भी बेहतर बन सके।",
            "हम आपके सुझावों के आधार पर निरंतर नए सुधार जारी करते हैं!",
            "ठीक है (Done)",
        };
    }

    void aSubmissionShowsItsSendingStateThenItsThanks()
    {
        QFETCH(QString, category);
        QFETCH(QStringList, texts);

        FeedbackView view;
        view.tab.selectCategory(category);
        view.field(view.tab.phoneField()).setText("98765 43210");
        view.field(view.tab.messageField()).setText("A portal for our claims desk");
        QQuickItem *submit = view.item("submitFeedbackButton");
        // Both fields are filled first; the enabled state is polled because it arrives through the
        // view's bindings.
        QTRY_VERIFY(submit && submit->isEnabled());

        // The local cloud may finish the write before the click returns, so the sending state is looked at
        // when it begins (the view's bindings run before this connection).
        bool sendingShown = false;
        // Using the tab as the connection's context ends the connection when the tab is destroyed.
        // The state is recorded only when submitting turns on: the sending text must show and the
        // button must be disabled at that moment.
        QObject::connect(&view.tab, &app::FeedbackTab::isSubmittingChanged, &view.tab, [&] {
            if (view.tab.isSubmitting())
                sendingShown = view.harness.shows("भेज रहे हैं...") && !submit->isEnabled();
        });
        QMetaObject::invokeMethod(submit, "clicked");
        QTRY_VERIFY(sendingShown);

        QTRY_VERIFY(view.harness.shows(texts.first()));
        for (const QString &text : texts)
            QVERIFY2(view.harness.shows(text), qPrintable(text));
        // Once the submission ends, the sending text is gone and the button is enabled again.
        QVERIFY(!view.harness.shows("भेज रहे हैं..."));
        QVERIFY(submit->isEnabled());
        view.harness.screenshot(category == "contact_dev" ? "feedback-thanks-contact" : "feedback-thanks");

        QMetaObject::invokeMethod(view.item("thanksDoneButton"), "clicked");
        // Done must both clear the tab's dialog flag and remove the title from view.
        QTRY_VERIFY(!view.tab.thanksDialogOpen());
        QTRY_VERIFY(!view.harness.shows(texts.first()));
        QCOMPARE(view.harness.warnings(), QStringList());
    }

    void thePhoneFieldTakesAnyTextAndKeepsThePrefixOut()
    {
        FeedbackView view;
        QQuickItem *phone = view.item("feedbackPhoneField");
        QVERIFY(phone);
        // Key clicks go to the window, so it must be exposed and active and the field must hold
        // active focus, or the keys would land elsewhere. Every character typed is ASCII, so
        // toLatin1 keeps it.
        QVERIFY(QTest::qWaitForWindowExposed(&view.harness.window()));
        view.harness.window().requestActivate();
        phone->forceActiveFocus();
        const QString typed = "+44 (0)20-7946 0018 ext. 42, ask for the claims desk please";

        for (const QChar character : typed)
            QTest::keyClick(&view.harness.window(), character.toLatin1());

        // The controller receives the typed text unchanged, letters and punctuation included.
        // Setting the controller's text then reaches the item's text property, so the binding
        // works both ways.
        QTRY_COMPARE(view.field(view.tab.phoneField()).text(), typed);
        view.field(view.tab.phoneField()).setText("98765");
        QCOMPARE(phone->property("text").toString(), QStringLiteral("98765"));
        QCOMPARE(view.harness.warnings(), QStringList());
    }

    void theMessageFieldGrowsFromFourToSevenLines()
    {
        FeedbackView view;
        QQuickItem *message = view.item("feedbackMessageField");
        QVERIFY(message);
        // Walks up from the field to its nearest QQuickScrollView ancestor; that box's height is
        // what gets measured.
        QQuickItem *box = message->parentItem();
        while (box && !box->inherits("QQuickScrollView"))
            box = box->parentItem();
        QVERIFY(box);
        bool laidOut = true;  // the layout follows on the next frame
        auto heightWith = [&](int lines) {
            QStringList text;
            for (int i = 1; i <= lines; ++i)
                text << QString("line %1").arg(i);
            view.field(view.tab.messageField()).setText(text.join('\n'));
            // Each text change is followed by a wait for the window's polish. Once any wait fails,
            // laidOut stays false, and it is checked only at the end.
            laidOut = QQuickTest::qWaitForPolish(&view.harness.window()) && laidOut;
            return box->height();
        };

        // Within a pixel: the box is four lines of the font high, the text's own lines are whole pixels.
        auto sameHeight = [](qreal a, qreal b) { return qAbs(a - b) <= 1; };
        // Zero and four lines give the same height, five lines are taller by more than 10, and
        // seven are taller than six. Eight and thirty lines match seven, so the box grows between
        // four and seven lines and stops there.
        const qreal empty = heightWith(0);
        QVERIFY(sameHeight(heightWith(4), empty));
        QVERIFY(heightWith(5) > empty + 10);
        const qreal seven = heightWith(7);
        QVERIFY(seven > heightWith(6) + 10);
        QVERIFY(sameHeight(heightWith(8), seven));
        QVERIFY(sameHeight(heightWith(30), seven));
        QVERIFY(laidOut);
        QCOMPARE(view.harness.warnings(), QStringList());
    }

    // Each chip's symbol and label stand inside its border.
    void theChipsKeepTheirSymbolsInsideTheBorder()
    {
        FeedbackView view;
        QTRY_VERIFY(view.harness.shows("💡"));
        QVERIFY(QQuickTest::qWaitForPolish(&view.harness.window()));
        // For each symbol, a breadth-first search takes the first visible item whose text equals
        // the symbol and climbs to its nearest QQuickAbstractButton. A match without such an
        // ancestor, such as the header card's, leaves chip null, and the search goes on.
        for (const char *symbol : {"💡", "🐛", "🤝"}) {
            // The symbol inside a chip (the header card shows one too).
            QQuickItem *glyph = nullptr;
            QQuickItem *chip = nullptr;
            QList<QQuickItem *> pending{view.harness.window().contentItem()};
            while (!pending.isEmpty() && !chip) {
                QQuickItem *item = pending.takeFirst();
                if (item->property("text").toString() == QString::fromUtf8(symbol) && item->isVisible()) {
                    glyph = item;
                    for (chip = glyph; chip && !chip->inherits("QQuickAbstractButton");)
                        chip = chip->parentItem();
                }
                pending += item->childItems();
            }
            QVERIFY2(chip, symbol);
            // Maps the glyph's bounds into the chip's coordinates. The symbol must begin at least
            // 8 pixels from the chip's left edge and keep 4 pixels clear of its top and bottom.
            const QRectF inChip = glyph->mapRectToItem(chip, QRectF(0, 0, glyph->width(), glyph->height()));
            QVERIFY2(inChip.left() >= 8, qPrintable(QString("%1 at %2").arg(symbol).arg(inChip.left())));
            QVERIFY(inChip.top() >= 4);
            QVERIFY(inChip.bottom() <= chip->height() - 4);
        }
        view.harness.screenshot("feedback-chips");
        QCOMPARE(view.harness.warnings(), QStringList());
    }

    // The wheel over the message field scrolls the page while the field has nothing to scroll.
    void theWheelOverTheEmptyMessageFieldScrollsThePage()
    {
        MORVANTIS_SKIP_WITHOUT_DISPLAY();
        FeedbackView view;
        QQuickItem *message = view.item("feedbackMessageField");
        QQuickItem *page = view.item("feedbackPage");
        QVERIFY(message && page);
        QVERIFY(QQuickTest::qWaitForPolish(&view.harness.window()));
        // The page must be more than 100 pixels taller than its viewport, or there would be no
        // room to scroll.
        QVERIFY(page->property("contentHeight").toReal() > page->height() + 100);
        // The wheel point is the centre of the message field in scene coordinates, and it must lie
        // inside the page's visible area.
        const QPointF over = message->mapToScene(QPointF(message->width() / 2, message->height() / 2));
        QVERIFY(page->mapRectToScene(QRectF(0, 0, page->width(), page->height())).contains(over));

        for (int notch = 0; notch < 3; ++notch) {
            // Each event is one downward notch of -120, with no buttons, modifiers or scroll
            // phase. After three notches, the page's contentY must pass 50.
            QWheelEvent wheel(over, view.harness.window().mapToGlobal(over), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(&view.harness.window(), &wheel);
        }
        QTRY_VERIFY(page->property("contentY").toReal() > 50);
        view.harness.screenshot("feedback-wheel-over-message");
        QCOMPARE(view.harness.warnings(), QStringList());
    }
};

MORVANTIS_DISPLAY_TEST_MAIN(FeedbackViewsTest)
#include "tst_feedback_views.moc"
