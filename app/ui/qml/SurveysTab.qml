import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Morvantis.Screens

// The surveys tab: the account's surveys with a search box, or why there are none.
Item {
    id: tabView

    required property DashboardScreenState screen
    readonly property SurveysTabState tab: screen.surveys

    // No account: nothing to search, nothing to query.
    EmptyState {
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.pagePadding
        visible: tabView.tab.view === "noAccount"
        iconName: "qr_code_scanner"
        title: "No Account Paired"
        titleSize: 20
        line: "Please pair from mobile app by scanning QR code"
    }

    ColumnLayout {
        anchors.fill: parent
        visible: tabView.tab.view !== "noAccount"
        spacing: 0

        TextField {
            id: searchField
            objectName: "surveySearch"
            Layout.fillWidth: true
            Layout.margins: 12
            placeholderText: "गाड़ी नंबर या नाम से खोजें..."
            leftPadding: 40
            rightPadding: clearButton.visible ? 44 : 12
            text: tabView.tab.searchBox.text
            onTextEdited: tabView.tab.searchBox.text = text

            MaterialIcon {
                x: 12
                // Centred on the text line, which sits above the field's underline.
                y: searchField.topPadding + (searchField.height - searchField.topPadding - searchField.bottomPadding - height) / 2
                name: "search"
                size: 20
            }
            ToolButton {
                id: clearButton
                objectName: "surveySearchClear"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: tabView.tab.searchQuery !== ""
                onClicked: tabView.tab.clearSearch()
                contentItem: MaterialIcon {
                    name: "clear"
                    size: 20
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.outlineVariant
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                running: visible
                visible: tabView.tab.view === "loading"
            }

            SurveysErrorView {
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.pagePadding
                visible: tabView.tab.view === "error"
                tab: tabView.tab
            }

            EmptyState {
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.pagePadding
                visible: tabView.tab.view === "empty"
                iconName: "directions_car"
                title: tabView.tab.emptyTitle
                line: tabView.tab.emptyLine
            }

            SurveyList {
                objectName: "surveyList"
                anchors.fill: parent
                visible: tabView.tab.view === "list"
                tab: tabView.tab

                delegate: SurveyCardDelegate {
                    id: surveyCard
                    readonly property SurveyList surveyList: ListView.view as SurveyList
                    width: surveyList.width - 24
                    x: 12
                    onOpenFolder: surveyList.tab.openFolder(surveyCard.index)
                    // One folder test per card as it comes into view, answered off the event loop.
                    Component.onCompleted: surveyList.tab.surveys.recheckSaved(surveyCard.index)
                    ListView.onReused: surveyList.tab.surveys.recheckSaved(surveyCard.index)
                }
            }
        }
    }
}
