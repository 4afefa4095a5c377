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

    // A card that scrolls out is kept for reuse without being told that the pointer left it: it lets go of the
    // hover, so that it does not come back tinted where the pointer is not.
    ListView.onPooled: {
        mouse.visible = false
        mouse.visible = true
    }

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
                id: title
                Layout.fillWidth: true
                text: card.fileName
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                color: card.saved ? Theme.primary : Theme.surfaceText

                // The link's underline, drawn under the text's descent: the font's own runs through underscores.
                Rectangle {
                    visible: card.saved
                    y: title.baselineOffset + titleMetrics.descent + 1
                    width: Math.min(title.contentWidth, title.width)
                    height: 1
                    color: title.color
                }
                FontMetrics {
                    id: titleMetrics
                    font: title.font
                }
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
