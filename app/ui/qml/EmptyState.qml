import QtQuick
import QtQuick.Layouts

// A large icon over a title and a line, centred: why a place shows nothing, or what comes there. Items given to
// it (buttons) go below the line.
ColumnLayout {
    id: emptyState

    property alias iconName: icon.name
    property alias iconSize: icon.size
    property alias iconColor: icon.color
    property alias title: titleText.text
    property alias titleSize: titleText.font.pixelSize
    property alias line: lineText.text
    property alias lineColor: lineText.color
    property alias lineSize: lineText.font.pixelSize
    property int lineMargin: 0

    spacing: 8

    MaterialIcon {
        id: icon
        Layout.alignment: Qt.AlignHCenter
        size: 64
    }
    Text {
        id: titleText
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: 18
        font.bold: true
        color: Theme.surfaceText
    }
    Text {
        id: lineText
        Layout.fillWidth: true
        Layout.leftMargin: emptyState.lineMargin
        Layout.rightMargin: emptyState.lineMargin
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.grey
    }
}
