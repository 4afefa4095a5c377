import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// Whether the PC can receive, what it receives now, or what came last. Its look carries the state.
Rectangle {
    id: card

    required property QtObject tab

    readonly property bool connected: tab.statusKind !== "notConnected"
    readonly property bool receiving: tab.statusKind === "receivingOne" || tab.statusKind === "receivingSeveral"

    implicitHeight: row.implicitHeight + 28
    radius: Theme.cardRadius
    color: !connected ? "#FFF8E1" : receiving ? "#E3F2FD" : "white"
    border.width: 1
    border.color: !connected ? "#FFCA28" : receiving ? "#90CAF9" : "#E0E0E0"

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        Item {
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            MaterialIcon {
                anchors.centerIn: parent
                visible: !card.connected
                name: "wifi_off"
                size: 26
                color: "#E65100"
            }
            StepSpinner {
                anchors.fill: parent
                visible: card.receiving
                color: "#1565C0"
            }
            Rectangle {
                anchors.centerIn: parent
                visible: card.connected && !card.receiving
                width: 12
                height: 12
                radius: 6
                color: "#43A047"
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: card.tab.statusTitle
                font.pixelSize: 15
                font.bold: true
                color: !card.connected ? "#E65100" : Theme.surfaceText
                // The receiving titles stay on one line; the others may wrap.
                elide: card.receiving ? Text.ElideRight : Text.ElideNone
                wrapMode: card.receiving ? Text.NoWrap : Text.Wrap
                maximumLineCount: card.receiving ? 1 : 3
            }
            Text {
                Layout.fillWidth: true
                text: card.tab.statusLine
                font.pixelSize: 13
                color: Theme.surfaceVariantText
                // The idle line stays on one line; the others may wrap.
                elide: card.connected && !card.receiving ? Text.ElideRight : Text.ElideNone
                wrapMode: card.connected && !card.receiving ? Text.NoWrap : Text.Wrap
            }
        }

        Rectangle {
            visible: card.tab.statusBadge !== ""
            Layout.preferredHeight: 26
            Layout.preferredWidth: badgeRow.implicitWidth + 16
            radius: 13
            color: card.receiving ? "#1565C0" : "#E8F5E9"
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 4
                MaterialIcon {
                    visible: !card.receiving
                    name: "wifi"
                    size: 14
                    color: "#2E7D32"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: card.tab.statusBadge
                    font.pixelSize: 12
                    font.bold: true
                    color: card.receiving ? "white" : "#2E7D32"
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
