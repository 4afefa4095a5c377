import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// Sends the feedback form: the category's colour, icon and label, or a spinner while it is being sent.
AbstractButton {
    id: button

    required property var look
    required property bool sending

    readonly property string sendingLabel: "भेज रहे हैं..."

    text: sending ? sendingLabel : look.submitLabel
    enabled: !sending
    implicitHeight: 50

    background: Rectangle {
        radius: Theme.cardRadius
        color: button.look.strong
        opacity: button.enabled ? (button.pressed ? 0.85 : 1) : 0.7
    }

    contentItem: Item {
        RowLayout {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 24)
            spacing: 10

            BusyIndicator {
                visible: button.sending
                running: button.sending
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                Material.accent: Theme.onColour
            }
            MaterialIcon {
                visible: !button.sending
                name: button.look.submitIcon
                size: 20
                color: Theme.onColour
            }
            Text {
                Layout.fillWidth: true
                text: button.text
                color: Theme.onColour
                font.pixelSize: 15
                font.bold: true
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
