import QtQuick
import QtQuick.Controls.Material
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
    color: "white"
    border.width: 1
    border.color: "#E0E0E0"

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
                color: card.direct ? "#FB8C00" : "#1E88E5"  // orange or blue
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
                color: "#2E7D32"
            }
        }

        // A plain bar: it only moves when the share does, so it costs nothing between updates.
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 6
            radius: 3
            color: "#C8E6C9"
            Rectangle {
                width: parent.width * card.progress
                height: parent.height
                radius: 3
                color: "#43A047"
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
