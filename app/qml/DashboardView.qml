import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// The dashboard of a paired PC: the app bar with the tab bar, then the selected tab's body.
Item {
    id: view

    required property QtObject screen

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabBar
            Layout.fillWidth: true
            currentIndex: view.screen.tabController.index
            onCurrentIndexChanged: view.screen.tabController.index = currentIndex

            TabButton { text: "सर्वे (Surveys)" }
            TabButton { text: "लाइव सिंक" }
            TabButton { text: "सेटिंग्स" }
            TabButton { text: "सुझाव व सहायता" }
        }

        UpdateBanner {
            Layout.fillWidth: true
            screen: view.screen
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: view.screen.tabController.index

            SurveysTab { screen: view.screen }
            LiveSyncTab { screen: view.screen }
            SettingsTab { screen: view.screen }
            FeedbackTab { screen: view.screen }
        }
    }

    StorageSetupDialog { screen: view.screen }
}
