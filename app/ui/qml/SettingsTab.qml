import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Morvantis.Screens

// The settings tab: start with the desktop session, the storage folder, the paired account.
Item {
    id: tab

    required property DashboardScreenState screen
    readonly property SettingsTabState settings: screen.settingsTab

    component Card: Rectangle {
        default property alias content: inner.data

        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 32
        radius: Theme.cardRadius
        color: Theme.surfaceContainerLow
        border.color: Theme.outlineVariant

        ColumnLayout {
            id: inner
            anchors.fill: parent
            anchors.margins: 16
            spacing: 12
        }
    }

    component CardIcon: Image {
        required property string asset
        source: Assets.icon(asset, Theme.primary)
        sourceSize.width: 24
        sourceSize.height: 24
    }

    Flickable {
        id: page
        anchors.fill: parent
        contentHeight: cards.implicitHeight + 2 * Theme.pagePadding
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: cards
            x: Theme.pagePadding
            y: Theme.pagePadding
            width: page.width - 2 * Theme.pagePadding
            spacing: 12

            Card {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    CardIcon { asset: "icons/power.svg" }
                    Label {
                        Layout.fillWidth: true
                        text: "Autostart at Startup"
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        color: Theme.surfaceText
                    }
                    Switch {
                        objectName: "autostartSwitch"
                        checked: tab.settings.autoStartEnabled
                        onToggled: {
                            tab.settings.setAutoStart(checked)
                            // The switch shows the setting, which changes only once the change has worked.
                            checked = Qt.binding(() => tab.settings.autoStartEnabled)
                        }
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: "कंप्यूटर चालू होते ही Morvantis अपने-आप बैकग्राउंड में शुरू हो जाएगा ताकि हर नया सर्वे तुरंत सिंक होता रहे। (डिफ़ॉल्ट: ऑन)"
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.grey
                }
            }

            Card {
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    CardIcon { asset: "icons/folder.svg" }
                    Label {
                        Layout.fillWidth: true
                        text: "Media Storage Location"
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        color: Theme.surfaceText
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: Math.max(folderPath.implicitHeight, loadingText.implicitHeight) + 20
                    radius: 8
                    color: Theme.surface
                    border.color: Theme.outlineVariant

                    TextEdit {
                        id: folderPath
                        anchors.fill: parent
                        anchors.margins: 10
                        visible: tab.screen.storageDirectory !== ""
                        text: tab.screen.storageDirectory
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        font.family: "monospace"
                        font.pixelSize: 13
                        color: Theme.surfaceText
                        selectionColor: Theme.primaryContainer
                        selectedTextColor: Theme.primaryContainerText
                    }
                    Label {
                        id: loadingText
                        anchors.fill: parent
                        anchors.margins: 10
                        visible: !folderPath.visible
                        text: "Loading directory..."
                        font.pixelSize: 13
                        color: Theme.grey
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Button {
                        Layout.fillWidth: true
                        text: "Root Folder"
                        font.capitalization: Font.MixedCase
                        Material.background: Theme.primaryContainer
                        Material.foreground: Theme.primaryContainerText
                        Material.elevation: 0
                        icon.source: Assets.file("icons/open_in_new.svg")
                        onClicked: tab.settings.openRootFolder()
                    }
                    Button {
                        Layout.fillWidth: true
                        text: "Change"
                        font.capitalization: Font.MixedCase
                        Material.background: Theme.primaryContainer
                        Material.foreground: Theme.primaryContainerText
                        Material.elevation: 0
                        icon.source: Assets.file("icons/folder.svg")
                        onClicked: tab.settings.changeFolder()
                    }
                }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Reset to Default (Documents/survys)"
                    flat: true
                    Material.foreground: Theme.primary
                    font.pixelSize: 12
                    font.capitalization: Font.MixedCase
                    onClicked: tab.settings.resetToDefault()
                }
            }

            Card {
                Label {
                    Layout.fillWidth: true
                    text: "Paired Account"
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: Theme.surfaceText
                }
                Label {
                    Layout.fillWidth: true
                    text: tab.screen.pairedEmail !== "" ? tab.screen.pairedEmail : "No account paired"
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    color: Theme.surfaceVariantText
                }
                Button {
                    id: signOutButton
                    Layout.fillWidth: true
                    text: "Disconnect & Sign Out"
                    flat: true
                    font.capitalization: Font.MixedCase
                    Material.foreground: Theme.error
                    background: Rectangle {
                        implicitHeight: 40
                        radius: 20
                        color: signOutButton.down ? Theme.errorContainer : "transparent"
                        border.color: Theme.error
                        border.width: 1
                    }
                    // A label of its own: the button's would take the "&" for a shortcut mark.
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        Image {
                            source: Assets.icon("icons/logout.svg", Theme.error)
                            sourceSize.width: 18
                            sourceSize.height: 18
                        }
                        Label {
                            text: signOutButton.text
                            font: signOutButton.font
                            color: Theme.error
                        }
                        Item { Layout.fillWidth: true }
                    }
                    onClicked: tab.settings.disconnectAndSignOut()
                }
            }
        }
    }
}
