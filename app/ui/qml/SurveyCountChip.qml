import QtQuick

// A small filled chip with an icon and a label in one colour.
Rectangle {
    id: chip

    property color foreground
    property string iconName
    property string label

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 8
    radius: height / 2

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        MaterialIcon { name: chip.iconName; size: 14; color: chip.foreground; anchors.verticalCenter: parent.verticalCenter }
        Text { text: chip.label; font.pixelSize: 12; font.bold: true; color: chip.foreground; anchors.verticalCenter: parent.verticalCenter }
    }
}
