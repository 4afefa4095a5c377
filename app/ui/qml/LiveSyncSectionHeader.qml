import QtQuick
import QtQuick.Layouts

// A section's title after a small dot, with an optional note at the right.
RowLayout {
    id: header

    property color dotColor
    property string title
    property string detail

    spacing: 8

    Rectangle {
        Layout.leftMargin: 16
        Layout.preferredWidth: 8
        Layout.preferredHeight: 8
        radius: 4
        color: header.dotColor
    }
    Text {
        Layout.fillWidth: true
        text: header.title
        font.pixelSize: 14
        font.bold: true
        color: Theme.surfaceText
        elide: Text.ElideRight
    }
    Text {
        Layout.rightMargin: 16
        visible: header.detail !== ""
        text: header.detail
        font.pixelSize: 12
        color: Theme.grey
    }
}
