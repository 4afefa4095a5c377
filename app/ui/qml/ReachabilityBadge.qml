import QtQuick
import QtQuick.Controls.Material

// The app bar's internet badge: a dot and a word in a pill, green while the internet is reachable, red
// while it is not. It only informs.
Rectangle {
    id: badge

    required property bool online

    readonly property string label: online ? "Online" : "Offline"
    readonly property string tooltipText: online ? "Internet is connected (Online)"
                                                 : "Internet is not reachable (Offline)"
    readonly property color tone: online ? Theme.success : Theme.error
    readonly property int colourChangeMs: 300

    objectName: "reachabilityBadge"
    implicitWidth: content.implicitWidth + 16
    implicitHeight: content.implicitHeight + 6
    radius: height / 2
    color: online ? Theme.successContainer : Theme.errorContainer
    Behavior on color { ColorAnimation { duration: badge.colourChangeMs } }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 5

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: badge.tone
            Behavior on color { ColorAnimation { duration: badge.colourChangeMs } }
        }
        Text {
            text: badge.label
            color: badge.tone
            font.pixelSize: 11
            font.bold: true
            Behavior on color { ColorAnimation { duration: badge.colourChangeMs } }
        }
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: badge.tooltipText
}
