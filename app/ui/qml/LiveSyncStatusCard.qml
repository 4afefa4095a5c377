import QtQuick
import QtQuick.Layouts
import Morvantis.Screens

// Whether the PC can receive, what it receives now, or what came last. Its look carries the state.
Rectangle {
    id: card

    required property LiveSyncTabState tab

    readonly property bool connected: tab.statusKind !== "notConnected"
    readonly property bool receiving: tab.statusKind === "receivingOne" || tab.statusKind === "receivingSeveral"

    implicitHeight: row.implicitHeight + 28
    radius: Theme.cardRadius
    color: !connected ? Theme.amberLight : receiving ? Theme.blueLight : Theme.card
    border.width: 1
    border.color: !connected ? Theme.amberBorder : receiving ? Theme.blueBorder : Theme.cardBorder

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
                color: Theme.amberText
            }
            StepSpinner {
                anchors.fill: parent
                visible: card.receiving
                color: Theme.primary
            }
            Rectangle {
                anchors.centerIn: parent
                visible: card.connected && !card.receiving
                width: 12
                height: 12
                radius: 6
                color: Theme.green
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
                color: !card.connected ? Theme.amberText : Theme.surfaceText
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
            color: card.receiving ? Theme.primary : Theme.successContainer
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 4
                MaterialIcon {
                    visible: !card.receiving
                    name: "wifi"
                    size: 14
                    color: Theme.success
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: card.tab.statusBadge
                    font.pixelSize: 12
                    font.bold: true
                    color: card.receiving ? Theme.onColour : Theme.success
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
