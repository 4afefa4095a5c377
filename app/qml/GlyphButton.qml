import QtQuick
import QtQuick.Controls.Material

// A button with a small symbol before its text.
Button {
    id: button

    property string glyph
    property color foreground: highlighted ? Material.primaryHighlightedTextColor
                                           : (flat ? Theme.primary : Material.foreground)

    contentItem: Row {
        spacing: 8
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.glyph !== ""
            text: button.glyph
            font.pixelSize: button.font.pixelSize + 2
            color: button.foreground
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: button.foreground
        }
    }
}
