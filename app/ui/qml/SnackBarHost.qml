import QtQuick
import Morvantis.Screens

// Shows the application-wide snack bar at the bottom of the window.
Rectangle {
    id: bar

    required property SnackBarMessenger messenger

    visible: opacity > 0
    opacity: messenger.visible ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    height: label.implicitHeight + 28
    radius: 4
    color: messenger.color

    Text {
        id: label
        objectName: "snackBarText"
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        color: Theme.onColour
        font.pixelSize: 14
        text: bar.messenger.text
    }
}
