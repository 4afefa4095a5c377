import QtQuick
import QtQuick.Controls.Material

// A button with a small icon before its text, written as given (not in capitals): filled, outlined or flat.
Button {
    id: button

    // A name of the Material icon font, or "" for none.
    property string iconName
    property bool filled: false
    property bool outlined: false
    readonly property color foreground: filled ? Theme.onColour : Theme.primary

    font.capitalization: Font.MixedCase
    font.pixelSize: 14
    leftPadding: 16
    rightPadding: 16

    contentItem: Row {
        spacing: 8
        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.iconName !== ""
            name: button.iconName
            size: 18
            color: button.foreground
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font: button.font
            color: button.foreground
        }
    }

    background: Rectangle {
        implicitHeight: 40
        radius: height / 2
        color: button.filled ? (button.down ? Qt.darker(Theme.primary, 1.2) : Theme.primary)
                             : (button.down || button.hovered ? Theme.buttonHover : "transparent")
        border.width: button.outlined ? 1 : 0
        border.color: Theme.outlineVariant
    }
}
