import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Morvantis.Screens

// Offers a newer build above the dashboard's tabs; while the installer downloads, its button shows the
// percent and a thin bar runs under it.
Rectangle {
    id: banner

    required property DashboardScreenState screen
    readonly property UpdateBannerState offer: screen.updateBanner

    visible: offer.offered
    implicitHeight: content.implicitHeight + 16
    color: Theme.blueLight
    border.color: Theme.blueBorder

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        anchors.leftMargin: 16
        anchors.rightMargin: 12
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Image {
                source: Assets.icon("icons/system_update.svg", Theme.primary)
                sourceSize.width: 22
                sourceSize.height: 22
            }
            Label {
                Layout.fillWidth: true
                text: banner.offer.title
                elide: Text.ElideRight
                font.pixelSize: 14
                font.bold: true
                color: Theme.primaryContainerText
            }
            Button {
                objectName: "updateButton"
                text: banner.offer.buttonLabel
                enabled: banner.offer.buttonEnabled
                highlighted: true
                font.pixelSize: 12
                font.capitalization: Font.MixedCase
                topInset: 0
                bottomInset: 0
                implicitHeight: 32
                Material.accent: Theme.primary
                onClicked: banner.offer.install()
            }
        }
        ProgressBar {
            Layout.fillWidth: true
            Layout.preferredHeight: 4
            visible: banner.offer.downloading
            value: banner.offer.progress
            indeterminate: banner.offer.progress <= 0
            Material.accent: Theme.primary
        }
    }
}
