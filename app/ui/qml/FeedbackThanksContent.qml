import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What the thank-you dialog says: one form for a contact request, one for the other categories, and its button.
ColumnLayout {
    id: content

    required property bool contact

    signal done()

    spacing: 14

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: width / 2
            color: content.contact ? Theme.successContainer : Theme.errorContainer
            border.width: 2
            border.color: content.contact ? Theme.green : Theme.red

            MaterialIcon {
                anchors.centerIn: parent
                name: content.contact ? "handshake" : "favorite"
                size: 24
                color: parent.border.color  // green or red
            }
        }
        Text {
            Layout.fillWidth: true
            text: content.contact ? "अनुरोध प्राप्त हुआ!" : "बहुत-बहुत धन्यवाद!"
            color: Theme.surfaceText
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.Wrap
        }
    }
    Text {
        Layout.fillWidth: true
        text: content.contact
              ? "हमारी टीम जल्द ही आपसे आपके प्रोजेक्ट के संबंध में चर्चा करने के लिए संपर्क करेगी।"
              : "आपका संदेश सीधे हमारी इंजीनियरिंग टीम तक पहुँच गया है! हम आपके इनपुट पर सक्रिय रूप से काम करेंगे ताकि Morvantis आपके लिए और भी बेहतर बन सके।"
        color: Theme.surfaceVariantText
        font.pixelSize: 14
        lineHeight: 1.15
        wrapMode: Text.Wrap
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: note.implicitHeight + 24
        radius: Theme.cardRadius
        color: content.contact ? Theme.successContainer : Theme.blueLight

        RowLayout {
            id: note
            anchors.fill: parent
            anchors.margins: 12
            spacing: 10

            MaterialIcon {
                Layout.alignment: Qt.AlignTop
                name: content.contact ? "phone_in_talk" : "rocket_launch"
                size: 20
                color: content.contact ? Theme.success : Theme.blue
            }
            Text {
                Layout.fillWidth: true
                text: content.contact ? "डेवलपर आपके फ़ोन / WhatsApp नंबर पर संपर्क करेंगे।"
                                     : "हम आपके सुझावों के आधार पर निरंतर नए सुधार जारी करते हैं!"
                color: content.contact ? Theme.successDark : Theme.blueDark
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
    }
    AbstractButton {
        id: done
        objectName: "thanksDoneButton"
        Layout.fillWidth: true
        implicitHeight: 44
        text: "ठीक है (Done)"
        onClicked: content.done()

        background: Rectangle {
            radius: 10
            color: content.contact ? Theme.indigo : Theme.blue  // indigo or blue
            opacity: done.pressed ? 0.85 : 1
        }
        contentItem: Text {
            text: done.text
            color: Theme.onColour
            font.pixelSize: 15
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
