import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// One finished transfer: saved (click to open the file) or failed.
Rectangle {
    id: card

    required property string fileName
    required property bool saved
    required property string subtitle

    signal open()

    implicitHeight: row.implicitHeight + 20
    radius: Theme.cardRadius
    color: mouse.containsMouse && saved ? Theme.cardHover : Theme.card
    border.width: 1
    border.color: Theme.cardBorder

    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: card.saved
        hoverEnabled: true
        cursorShape: card.saved ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: card.open()
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        MaterialIcon {
            name: card.saved ? "check_circle" : "error"
            size: 24
            color: card.saved ? Theme.green : Theme.error  // green or red
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: card.fileName
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                font.underline: card.saved
                color: card.saved ? Theme.primary : Theme.surfaceText
            }
            Text {
                Layout.fillWidth: true
                text: card.subtitle
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.grey
            }
        }
        MaterialIcon {
            visible: card.saved
            name: "open_in_new"
            size: 16
            ToolTip.visible: openHover.hovered
            ToolTip.text: "फ़ाइल खोलें (Open File)"
            HoverHandler { id: openHover }
        }
        Text {
            text: card.saved ? "Saved" : "Failed"
            font.pixelSize: 12
            font.bold: true
            color: card.saved ? Theme.success : Theme.error
        }
    }
}
