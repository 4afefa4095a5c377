import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Morvantis.Screens

// The feedback tab: a form that sends a suggestion, a problem report or a contact request to the developers.
Item {
    id: tab

    required property DashboardScreenState screen

    readonly property FeedbackTabState feedback: screen.feedback
    readonly property var look: FeedbackCategories.look(feedback.category)
    readonly property bool contact: feedback.category === FeedbackCategories.contactDeveloper
    readonly property int maxContentWidth: 820

    Flickable {
        id: page
        objectName: "feedbackPage"
        anchors.fill: parent
        contentWidth: width
        contentHeight: form.implicitHeight + 2 * Theme.pagePadding
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: form
            width: Math.min(page.width - 2 * Theme.pagePadding, tab.maxContentWidth)
            x: (page.width - width) / 2
            y: Theme.pagePadding
            spacing: 14

            FeedbackHeaderCard {
                Layout.fillWidth: true
                look: tab.look
            }

            Text {
                Layout.fillWidth: true
                Layout.topMargin: 4
                text: "आप किस उद्देश्य से संदेश भेजना चाहते हैं?"
                color: Theme.surfaceText
                font.pixelSize: 15
                font.bold: true
                wrapMode: Text.Wrap
            }

            FeedbackCategoryFlow {
                Layout.fillWidth: true
                feedback: tab.feedback

                Repeater {
                    model: FeedbackCategories.keys

                    FeedbackCategoryChip {
                        id: chip
                        required property string modelData
                        readonly property FeedbackCategoryFlow chips: parent as FeedbackCategoryFlow
                        width: Math.min(implicitWidth, chips.width)
                        look: FeedbackCategories.look(modelData)
                        selected: chips.feedback.category === modelData
                        onClicked: chips.feedback.selectCategory(chip.modelData)
                    }
                }
            }

            FeedbackPhoneSection {
                Layout.fillWidth: true
                look: tab.look
                emphasised: tab.contact
                field: tab.feedback.phoneField
            }

            Text {
                Layout.fillWidth: true
                text: tab.look.messageLabel
                color: Theme.surfaceText
                font.pixelSize: 14
                font.bold: true
                wrapMode: Text.Wrap
            }

            FeedbackMessageField {
                Layout.fillWidth: true
                hint: tab.look.messageHint
                field: tab.feedback.messageField
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                MaterialIcon {
                    name: "attach_file"
                    size: 20
                    color: Theme.surfaceVariantText
                }
                Text {
                    Layout.fillWidth: true
                    text: tab.look.attachmentLabel
                    color: Theme.surfaceText
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
                Button {
                    id: addButton
                    objectName: "addScreenshotsButton"
                    text: "+ जोड़ें (+ Add)"
                    flat: true
                    Material.foreground: tab.look.strong
                    onClicked: tab.feedback.pickScreenshots()

                    contentItem: RowLayout {
                        spacing: 6
                        MaterialIcon {
                            name: "add_photo_alternate"
                            size: 20
                            color: tab.look.strong
                        }
                        Text {
                            text: addButton.text
                            color: tab.look.strong
                            font.pixelSize: 14
                            font.bold: true
                        }
                    }
                }
            }

            FeedbackScreenshotStrip {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                visible: tab.feedback.screenshots.count > 0
                feedback: tab.feedback
                delegate: FeedbackThumbnail {}
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: privacy.implicitHeight + 24
                radius: Theme.cardRadius
                color: Theme.successContainer

                RowLayout {
                    id: privacy
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10

                    MaterialIcon {
                        Layout.alignment: Qt.AlignTop
                        name: "lock"
                        size: 20
                        color: Theme.success
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "गोपनीयता आश्वासन: आपके द्वारा भेजा गया संदेश सीधे हमारी तकनीकी टीम को प्राप्त होता है। यह अन्य किसी उपयोगकर्ता को नहीं दिखता।"
                        color: Theme.successDark
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                }
            }

            FeedbackSubmitButton {
                objectName: "submitFeedbackButton"
                Layout.fillWidth: true
                Layout.bottomMargin: Theme.pagePadding
                look: tab.look
                sending: tab.feedback.isSubmitting
                onClicked: tab.feedback.submit()
            }
        }
    }

    FeedbackThanksDialog {
        feedback: tab.feedback
    }
}
