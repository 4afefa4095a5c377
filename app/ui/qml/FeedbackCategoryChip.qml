import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// One category of the feedback form: its symbol and label, tinted and bold while chosen.
AbstractButton {
    id: chip

    required property var look
    required property bool selected

    text: look.chipLabel
    // The content keeps off the border: the symbol is the first thing in it.
    leftPadding: 12
    rightPadding: 12
    topPadding: 7
    bottomPadding: 7
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(36, implicitContentHeight + topPadding + bottomPadding)
    hoverEnabled: true

    background: Rectangle {
        radius: 8
        color: chip.selected ? chip.look.light : (chip.hovered ? Theme.surfaceContainerLow : Theme.surface)
        border.width: 1
        border.color: chip.selected ? chip.look.strong : Theme.outlineVariant
    }

    contentItem: RowLayout {
        spacing: 6

        Text {
            text: chip.look.symbol
            font.family: Theme.emojiFont
            font.pixelSize: 15
        }
        Text {
            Layout.fillWidth: true
            text: chip.look.chipLabel
            color: chip.selected ? chip.look.strong : Theme.surfaceVariantText
            font.pixelSize: 13
            font.bold: chip.selected
            wrapMode: Text.Wrap
        }
    }
}
