import QtQml
import QtQuick
import QtQuick.Controls.Material
import Morvantis.Screens

// The frame inside the host's window: the screen place, replaced screen by screen, and the snack bars above it.
Item {
    id: root
    anchors.fill: parent

    required property Navigator navigator
    required property SnackBarMessenger snackBars

    Material.theme: Material.Light
    Material.primary: Theme.seed
    Material.accent: Theme.seed
    Material.background: Theme.surface
    Material.foreground: Theme.surfaceText

    Rectangle {
        anchors.fill: parent
        color: Theme.surface
    }

    Loader {
        id: screenPlace
        anchors.fill: parent

        function showCurrent() {
            const screen = root.navigator.currentScreen
            if (!screen) {
                source = ""
                return
            }
            setSource(Qt.resolvedUrl(root.navigator.currentView + ".qml"), { "screen": screen })
        }

        Component.onCompleted: showCurrent()
    }

    Connections {
        target: root.navigator
        function onCurrentScreenChanged() { screenPlace.showCurrent() }
    }

    SnackBarHost {
        messenger: root.snackBars
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
    }
}
