import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// The surveys tab: the account's surveys with a search box, or why there are none.
Item {
    id: tabView

    required property QtObject screen
    readonly property QtObject tab: screen.surveys

    // No account: nothing to search, nothing to query.
    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.pagePadding
        visible: tabView.tab.view === "noAccount"
        spacing: 8

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "⌗"
            font.pixelSize: 64
            color: Theme.grey
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "No Account Paired"
            font.pixelSize: 20
            font.bold: true
            color: Theme.surfaceText
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "Please pair from mobile app by scanning QR code"
            color: Theme.grey
        }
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

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "🔍"
                font.pixelSize: 16
                color: Theme.grey
            }
            ToolButton {
                id: clearButton
                objectName: "surveySearchClear"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: tabView.tab.searchQuery !== ""
                text: "✕"
                onClicked: tabView.tab.clearSearch()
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

            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width - 2 * Theme.pagePadding
                visible: tabView.tab.view === "empty"
                spacing: 8

                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "🚗"
                    font.pixelSize: 56
                    opacity: 0.45
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: tabView.tab.emptyTitle
                    font.pixelSize: 18
                    font.bold: true
                    color: Theme.surfaceText
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: tabView.tab.emptyLine
                    color: Theme.grey
                }
            }

            ListView {
                id: surveyList
                objectName: "surveyList"
                anchors.fill: parent
                visible: tabView.tab.view === "list"
                clip: true
                spacing: 12
                topMargin: 12
                bottomMargin: 12
                model: tabView.tab.surveys
                // A card that scrolls out is kept for the next that comes in: building one takes longer than
                // the upload server may wait, under software rendering.
                reuseItems: true
                ScrollBar.vertical: ScrollBar {}

                delegate: SurveyCardDelegate {
                    id: surveyCard
                    width: surveyList.width - 24
                    x: 12
                    onOpenFolder: tabView.tab.openFolder(index)
                    // One folder test per card as it comes into view, answered off the event loop.
                    Component.onCompleted: tabView.tab.surveys.recheckSaved(index)
                    ListView.onReused: tabView.tab.surveys.recheckSaved(surveyCard.index)
                }
            }
        }
    }
}
