import QtQuick
import QtQuick.Layouts

// One running transfer: kind, name, share, progress bar, bytes, speed and time left.
Rectangle {
    id: card

    required property string fileName
    required property bool direct
    required property real progress
    required property string percent
    required property string sizeText
    required property string speed
    required property string remaining

    implicitHeight: content.implicitHeight + 24
    radius: Theme.cardRadius
    color: Theme.card
    border.width: 1
    border.color: Theme.cardBorder

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            MaterialIcon {
                name: card.direct ? "bolt" : "cloud_download"
                size: 20
                color: card.direct ? Theme.orange : Theme.blue  // orange or blue
            }
            Text {
                Layout.fillWidth: true
                text: card.fileName
                font.bold: true
                font.pixelSize: 14
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.surfaceText
            }
            Text {
                text: card.percent
                font.bold: true
                font.pixelSize: 13
                color: Theme.success
            }
        }

        // A plain bar: it only moves when the share does, so it costs nothing between updates.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 6
            radius: 3
            color: Theme.greenTrack
            Rectangle {
                width: parent.width * card.progress
                height: parent.height
                radius: 3
                color: Theme.green
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: card.sizeText
                font.pixelSize: 12
                color: Theme.grey
            }
            Text {
                text: card.speed + " • " + card.remaining
                font.pixelSize: 12
                color: Theme.grey
            }
        }
    }
}
