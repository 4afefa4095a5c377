import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// The folder the storage dialog offers, in a framed box whose path can be selected and copied.
Rectangle {
    id: box

    required property string folder

    implicitHeight: location.implicitHeight + 24
    radius: 8
    color: Theme.surfaceContainerLow
    border.color: Theme.outlineVariant

    ColumnLayout {
        id: location
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6
        Label {
            Layout.fillWidth: true
            text: "सेव लोकेशन (Selected Location):"
            font.pixelSize: 12
            font.bold: true
            color: Theme.surfaceVariantText
        }
        TextEdit {
            Layout.fillWidth: true
            text: box.folder
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: 13
            color: Theme.surfaceText
            selectionColor: Theme.primaryContainer
            selectedTextColor: Theme.primaryContainerText
        }
    }
}
