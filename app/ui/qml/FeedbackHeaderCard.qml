import QtQuick
import QtQuick.Layouts

// The feedback form's header: the category's symbol in a round badge, its title and text, on its tint.
Rectangle {
    id: card

    required property var look

    readonly property int tintDuration: 250

    radius: Theme.cardRadius
    implicitHeight: content.implicitHeight + 2 * Theme.pagePadding
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop {
            position: 0
            color: card.look.tintFrom
            Behavior on color { ColorAnimation { duration: card.tintDuration } }
        }
        GradientStop {
            position: 1
            color: card.look.tintTo
            Behavior on color { ColorAnimation { duration: card.tintDuration } }
        }
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Theme.pagePadding
        spacing: 14

        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 52
            Layout.preferredHeight: 52
            radius: width / 2
            color: Qt.rgba(1, 1, 1, 0.22)

            Text {
                anchors.centerIn: parent
                text: card.look.symbol
                font.family: Theme.emojiFont
                font.pixelSize: 26
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            Text {
                Layout.fillWidth: true
                text: card.look.headerTitle
                color: Theme.onColour
                font.pixelSize: 18
                font.bold: true
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: card.look.headerText
                color: Qt.rgba(1, 1, 1, 0.92)
                font.pixelSize: 13
                lineHeight: 1.15
                wrapMode: Text.Wrap
            }
        }
    }
}
