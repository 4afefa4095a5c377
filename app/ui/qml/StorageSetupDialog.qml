import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Morvantis.Screens

// The first-run storage dialog over the dashboard. It is open while the dashboard's dialog state says so; a
// click outside it closes it.
Dialog {
    id: dialog
    objectName: "storageSetupDialog"

    required property DashboardScreenState screen
    readonly property StorageSetupDialogState dialogState: screen.storageSetupDialog
    readonly property int bodyWidth: 480
    // Space left around the dialog when the window is narrower than the dialog.
    readonly property int windowInset: 24

    parent: Overlay.overlay
    anchors.centerIn: parent
    // The overlay goes before the dialog when the window ends.
    width: parent ? Math.min(bodyWidth + leftPadding + rightPadding, parent.width - 2 * windowInset)
                  : bodyWidth + leftPadding + rightPadding
    modal: true
    closePolicy: Popup.CloseOnPressOutside

    function followState() {
        if (dialogState.visible && !visible)
            open()
        else if (!dialogState.visible && visible)
            close()
    }
    Component.onCompleted: followState()
    Connections {
        target: dialog.dialogState
        function onVisibleChanged() { dialog.followState() }
    }
    // Closed by a click outside: the state learns it. Closing from the state finds it closed already.
    onAboutToHide: if (dialogState.visible) dialogState.dismiss()

    header: RowLayout {
        spacing: 12

        Image {
            Layout.leftMargin: 24
            Layout.topMargin: 24
            Layout.alignment: Qt.AlignTop
            source: Assets.icon("icons/folder.svg", Theme.primary)
            sourceSize.width: 28
            sourceSize.height: 28
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.rightMargin: 24
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: "फ़ोटो व वीडियो कहाँ सेव करें?"
                wrapMode: Text.Wrap
                font.pixelSize: 18
                font.bold: true
                color: Theme.surfaceText
            }
            Label {
                Layout.fillWidth: true
                text: "Media Storage Location"
                font.pixelSize: 12
                color: Theme.grey
            }
        }
    }

    contentItem: ColumnLayout {
        objectName: "storageSetupBody"
        spacing: 16

        Label {
            Layout.fillWidth: true
            text: "मोबाइल से सिंक होने वाले सभी सर्वे की फोटो और वीडियो आपके कंप्यूटर पर इस फ़ोल्डर में अपने-आप गाड़ी नंबर के अनुसार सुरक्षित सेव होंगी।"
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.surfaceText
        }
        StorageLocationBox {
            Layout.fillWidth: true
            folder: dialog.dialogState.folder
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 16

        GridLayout {
            id: buttons

            readonly property int gap: 8
            readonly property bool sideBySide: browseButton.implicitWidth + confirmButton.implicitWidth + gap
                                               <= dialog.width - 48
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.rightMargin: 24
            // A width of its own rather than a left anchor that comes and goes: an anchor let go leaves the width
            // it gave behind.
            width: sideBySide ? implicitWidth : parent.width - 48
            columns: sideBySide ? 2 : 1
            columnSpacing: gap
            rowSpacing: 0

            Button {
                id: browseButton
                objectName: "storageSetupBrowse"
                Layout.fillWidth: !buttons.sideBySide
                text: "फ़ोल्डर बदलें (Browse)"
                icon.source: Assets.file("icons/folder.svg")
                flat: true
                font.capitalization: Font.MixedCase
                Material.foreground: Theme.primary
                background: Rectangle {
                    implicitHeight: 40
                    radius: 20
                    color: browseButton.down ? Theme.primaryContainer : "transparent"
                    border.color: Theme.outlineVariant
                    border.width: 1
                }
                onClicked: dialog.dialogState.browse()
            }
            Button {
                id: confirmButton
                objectName: "storageSetupConfirm"
                Layout.fillWidth: !buttons.sideBySide
                text: "यहीं सेव करें (Confirm & Continue)"
                highlighted: true
                font.capitalization: Font.MixedCase
                Material.accent: Theme.primary
                // A label of its own: the button's would take the "&" for a shortcut mark.
                contentItem: Label {
                    text: confirmButton.text
                    font: confirmButton.font
                    color: Theme.primaryText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                onClicked: dialog.dialogState.confirm()
            }
        }
    }
}
