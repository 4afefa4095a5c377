import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Morvantis.Screens

// The dashboard of a paired PC: the app bar with the tab bar, the update banner when there is an update,
// then the selected tab's body.
Item {
    id: view

    required property DashboardScreenState screen

    function placeTab(place: Loader, index: int, file: string) {
        place.asynchronous = index !== tabs.currentIndex
        place.setSource(Qt.resolvedUrl(file), { "screen": view.screen })
    }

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
        // frames: made all at once they held the event loop, and the upload server on it, for over 100 ms. Whether
        // a loader is asynchronous is decided once: a change while it loads (a tab chosen early) fails in Qt 6.4.
        StackLayout {
            id: tabs
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: view.screen.tabController.index

            Loader {
                id: surveysPlace
                Component.onCompleted: view.placeTab(surveysPlace, 0, "SurveysTab.qml")
            }
            Loader {
                id: liveSyncPlace
                Component.onCompleted: view.placeTab(liveSyncPlace, 1, "LiveSyncTab.qml")
            }
            Loader {
                id: settingsPlace
                Component.onCompleted: view.placeTab(settingsPlace, 2, "SettingsTab.qml")
            }
            Loader {
                id: feedbackPlace
                Component.onCompleted: view.placeTab(feedbackPlace, 3, "FeedbackTab.qml")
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
