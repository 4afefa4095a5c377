import QtQuick
import Morvantis.Screens

// Whether the PC can receive, what it receives now, or what came last. Its look carries the state.
Rectangle {
    id: card

    required property LiveSyncTabState tab

    readonly property bool connected: tab.statusKind !== "notConnected"
    readonly property bool receiving: tab.statusKind === "receivingOne" || tab.statusKind === "receivingSeveral"

    readonly property int padding: 14

    // Placed by anchors, not by a row layout: the wrapping texts' heights follow the width they are given, and a
    // layout that reads them while it gives them their width lays itself out again and again.
    implicitHeight: Math.max(lead.height, texts.implicitHeight, badge.visible ? badge.height : 0) + 2 * padding
    radius: Theme.cardRadius
    color: !connected ? Theme.amberLight : receiving ? Theme.blueLight : Theme.card
    border.width: 1
    border.color: !connected ? Theme.amberBorder : receiving ? Theme.blueBorder : Theme.cardBorder

    Item {
        id: lead
        x: card.padding
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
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

    Column {
        id: texts
        anchors.left: lead.right
        anchors.leftMargin: 12
        anchors.right: badge.visible ? badge.left : parent.right
        anchors.rightMargin: badge.visible ? 12 : card.padding
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            width: texts.width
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
            width: texts.width
            text: card.tab.statusLine
            font.pixelSize: 13
            color: Theme.surfaceVariantText
            // The idle line stays on one line; the others may wrap.
            elide: card.connected && !card.receiving ? Text.ElideRight : Text.ElideNone
            wrapMode: card.connected && !card.receiving ? Text.NoWrap : Text.Wrap
        }
    }

    Rectangle {
        id: badge
        visible: card.tab.statusBadge !== ""
        anchors.right: parent.right
        anchors.rightMargin: card.padding
        anchors.verticalCenter: parent.verticalCenter
        height: 26
        width: badgeRow.implicitWidth + 16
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
