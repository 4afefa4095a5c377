import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Shapes
import Morvantis.Screens

// The QR pairing screen: the code for the phone to scan, then the hand-over to the dashboard.
Item {
    id: view

    required property PairingScreenState screen

    // A white card lifted off the page by a soft shadow: Material's pane draws the shadow around its background.
    component Card: Pane {
        id: card
        padding: 0
        Material.elevation: 4
        Material.background: Theme.card
        // The pane rounds its background by 2 pixels; the cards round by the theme's radius.
        Binding {
            target: card.background
            property: "radius"
            value: Theme.cardRadius
        }
    }

    // Material's check-circle: a white tick in a filled circle.
    component CheckCircle: Rectangle {
        id: circle

        implicitWidth: 48
        implicitHeight: 48
        radius: width / 2
        color: Theme.success

        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: Theme.onColour
                strokeWidth: circle.width * 0.1
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: circle.width * 0.28; startY: circle.height * 0.52
                PathLine { x: circle.width * 0.44; y: circle.height * 0.67 }
                PathLine { x: circle.width * 0.73; y: circle.height * 0.37 }
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.pagePadding
        spacing: 0

        RoundedImage {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 90
            Layout.preferredHeight: 90
            radius: 20
            source: Assets.file("images/morvantis_logo.jpg")
        }
        Item { Layout.preferredHeight: 16 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Morvantis Computer"
            font.pixelSize: 32
            font.bold: true
            color: Theme.surfaceText
        }
        Item { Layout.preferredHeight: 8 }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 16
            text: view.screen.isCompleting ? "पेयरिंग सफल हो गई है!" : "Scan this QR code with your mobile app to pair"
            color: view.screen.isCompleting ? Theme.success : Theme.grey
            font.weight: view.screen.isCompleting ? Font.DemiBold : Font.Normal
        }
        Item { Layout.preferredHeight: 24 }

        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 270
            Layout.preferredHeight: 270

            Card {
                anchors.centerIn: parent
                width: 260
                height: 260
                visible: view.screen.isCompleting

                ColumnLayout {
                    anchors.centerIn: parent
                    width: parent.width - 32
                    spacing: 12

                    BusyIndicator {
                        Layout.alignment: Qt.AlignHCenter
                        running: parent.visible
                        Material.accent: Theme.success
                    }
                    CheckCircle { Layout.alignment: Qt.AlignHCenter }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "सफलतापूर्वक कनेक्ट हो गया!"
                        font.pixelSize: 18
                        font.bold: true
                        color: Theme.surfaceText
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "डैशबोर्ड खोला जा रहा है..."
                        font.pixelSize: 14
                        color: Theme.grey
                    }
                }
            }

            BusyIndicator {
                anchors.centerIn: parent
                visible: !view.screen.isCompleting && !view.screen.hasSession
                running: visible
            }

            Card {
                anchors.centerIn: parent
                width: 270
                height: 270
                visible: !view.screen.isCompleting && view.screen.hasSession

                QrCodeView {
                    objectName: "qrCode"
                    anchors.centerIn: parent
                    width: 250
                    height: 250
                    text: view.screen.qrText
                }
            }
        }

        Item { Layout.preferredHeight: 24 }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.screen.statusLine
            font.pixelSize: 18
            color: Theme.surfaceText
        }
        Item { Layout.preferredHeight: 8 }
        Button {
            Layout.alignment: Qt.AlignHCenter
            visible: !view.screen.isCompleting
            flat: true
            text: "Regenerate QR Code"
            font.capitalization: Font.MixedCase
            Material.foreground: Theme.primary
            onClicked: view.screen.regenerateQrCode()
        }
    }
}
