import QtQuick
import QtQuick.Controls
import Morvantis.Screens

// Thanks the user once the feedback is sent: one form for a contact request, one for the other categories.
Dialog {
    id: dialog

    required property FeedbackTabState feedback

    readonly property bool contact: feedback.thanksForContact
    readonly property bool wanted: feedback.thanksDialogOpen

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 360, 420)
    modal: true
    padding: 22
    topPadding: 22

    onWantedChanged: wanted ? open() : close()
    Component.onCompleted: if (wanted) open()
    onClosed: feedback.closeThanksDialog()

    background: Rectangle {
        radius: 20
        color: Theme.surface
    }

    contentItem: FeedbackThanksContent {
        contact: dialog.contact
        onDone: dialog.close()
    }
}
