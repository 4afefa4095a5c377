import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Morvantis.Screens

// The logo, the name and a spinner while the splash screen decides where to go.
Item {
    id: view

    required property SplashScreenState screen

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 0

        RoundedImage {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 120
            Layout.preferredHeight: 120
            radius: 24
            source: Assets.file("images/morvantis_logo.jpg")
        }
        Item { Layout.preferredHeight: 24 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Morvantis Computer"
            font.pixelSize: 32
            font.bold: true
            color: Theme.surfaceText
        }
        Item { Layout.preferredHeight: 8 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Photo & Video Sync Server"
            font.pixelSize: 16
            color: Theme.grey
        }
        Item { Layout.preferredHeight: 40 }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: true
        }
    }
}
