import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Morvantis.Screens

// The dashboard of a paired PC: the app bar with the tab bar, the update banner when there is an update,
// then the selected tab's body.
Item {
    id: view

    required property DashboardScreenState screen

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: appBar.implicitHeight
            color: Theme.surfaceContainerLow

            ColumnLayout {
                id: appBar
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.pagePadding
                    Layout.rightMargin: Theme.pagePadding
                    Layout.topMargin: 12
                    Layout.bottomMargin: 8
                    spacing: 10

                    RoundedImage {
                        Layout.preferredWidth: 34
                        Layout.preferredHeight: 34
                        radius: 8
                        source: Assets.file("images/morvantis_logo.jpg")
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        RowLayout {
                            spacing: 8
                            Text {
                                text: "Morvantis"
                                font.pixelSize: 18
                                font.bold: true
                                color: Theme.surfaceText
                            }
                            ReachabilityBadge {
                                online: view.screen.isOnline
                            }
                        }
                        Text {
                            objectName: "pairedEmail"
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: view.screen.pairedEmail
                            font.pixelSize: 12
                            color: Theme.grey
                            maximumLineCount: 1
                            elide: Text.ElideRight
                        }
                    }
                }

                TabBar {
                    id: tabBar
                    Layout.fillWidth: true
                    currentIndex: view.screen.tabController.index
                    onCurrentIndexChanged: view.screen.tabController.index = currentIndex
                    Material.background: Theme.surfaceContainerLow

                    DashboardTabButton { text: "सर्वे (Surveys)"; icon.source: "icons/folder_shared.svg" }
                    DashboardTabButton { text: "लाइव सिंक"; icon.source: "icons/sync.svg" }
                    DashboardTabButton { text: "सेटिंग्स"; icon.source: "icons/settings.svg" }
                    DashboardTabButton { text: "सुझाव व सहायता"; icon.source: "icons/rate_review.svg" }
                }
            }
        }

        UpdateBanner {
            Layout.fillWidth: true
            screen: view.screen
        }

        // The shown tab is made with the dashboard, the others a few milliseconds at a time between the first
        // frames: made all at once they held the event loop, and the upload server on it, for over 100 ms. A tab
        // chosen before it is done is finished at once.
        StackLayout {
            id: tabs
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: view.screen.tabController.index

            Loader {
                asynchronous: tabs.currentIndex !== 0
                Component.onCompleted: setSource(Qt.resolvedUrl("SurveysTab.qml"), { "screen": view.screen })
            }
            Loader {
                asynchronous: tabs.currentIndex !== 1
                Component.onCompleted: setSource(Qt.resolvedUrl("LiveSyncTab.qml"), { "screen": view.screen })
            }
            Loader {
                asynchronous: tabs.currentIndex !== 2
                Component.onCompleted: setSource(Qt.resolvedUrl("SettingsTab.qml"), { "screen": view.screen })
            }
            Loader {
                asynchronous: tabs.currentIndex !== 3
                Component.onCompleted: setSource(Qt.resolvedUrl("FeedbackTab.qml"), { "screen": view.screen })
            }
        }
    }

    // Made after the dashboard's first frame, like the tabs not shown; it opens once made when its state asks.
    Loader {
        asynchronous: true
        Component.onCompleted: setSource(Qt.resolvedUrl("StorageSetupDialog.qml"), { "screen": view.screen })
    }

    TransferCardPrimer {}
}
