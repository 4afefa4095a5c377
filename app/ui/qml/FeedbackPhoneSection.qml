import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Morvantis.Screens

// The phone number of the feedback form. "+91" only stands in front of the field: it is never part of the text.
// A contact request needs the number, so its section stands out.
Rectangle {
    id: section

    required property var look
    required property bool emphasised
    // The dashboard's phone text field; null once the dashboard has released it.
    required property TextFieldController field

    readonly property color emphasis: Theme.indigo

    implicitHeight: content.implicitHeight + 2 * 14
    radius: Theme.cardRadius
    color: emphasised ? Theme.indigoLight : Theme.neutralContainer
    border.width: emphasised ? 1.5 : 1
    border.color: emphasised ? emphasis : Theme.cardBorder

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            MaterialIcon {
                Layout.alignment: Qt.AlignTop
                name: section.emphasised ? "smartphone" : "phone"
                size: 20
                color: section.emphasised ? section.emphasis : Theme.surfaceVariantText
            }
            Text {
                Layout.fillWidth: true
                text: section.look.phoneLabel
                color: section.emphasised ? section.emphasis : Theme.surfaceText
                font.pixelSize: 14
                font.bold: true
                wrapMode: Text.Wrap
            }
        }
        Text {
            Layout.fillWidth: true
            text: section.look.phoneNote
            color: Theme.surfaceVariantText
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        TextField {
            id: phone
            objectName: "feedbackPhoneField"
            Layout.fillWidth: true
            leftPadding: prefix.x + prefix.implicitWidth + 8
            placeholderText: "98765 43210"
            inputMethodHints: Qt.ImhDialableCharactersOnly
            text: section.field ? section.field.text : ""
            onTextEdited: if (section.field) section.field.text = text

            Text {
                id: prefix
                x: 4
                y: phone.topPadding
                height: phone.height - phone.topPadding - phone.bottomPadding
                verticalAlignment: Text.AlignVCenter
                text: "+91"
                color: Theme.surfaceText
                font.pixelSize: phone.font.pixelSize
                font.bold: true
            }
        }
    }
}
