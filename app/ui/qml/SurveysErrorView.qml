import QtQuick
import QtQuick.Layouts
import Morvantis.Screens

// Why the surveys could not be loaded, with Retry and Re-Pair.
EmptyState {
    id: errorView

    required property SurveysTabState tab

    spacing: 10
    iconName: errorView.tab.loginNeeded ? "lock" : "error"
    iconSize: 56
    iconColor: errorView.tab.loginNeeded ? Theme.amber : Theme.error
    title: errorView.tab.errorTitle
    line: errorView.tab.errorBody
    lineColor: Theme.surfaceVariantText

    // Side by side, or one over the other in a narrow window; centred either way.
    GridLayout {
        id: buttons
        readonly property bool sideBySide: retryButton.implicitWidth + rePairButton.implicitWidth + columnSpacing
                                           <= errorView.width
        // A layout in a layout fills its width unless told otherwise: this one keeps to its buttons.
        Layout.fillWidth: false
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: errorView.width
        columns: sideBySide ? 2 : 1
        columnSpacing: 8
        rowSpacing: 8

        GlyphButton {
            id: retryButton
            Layout.alignment: Qt.AlignHCenter
            iconName: "refresh"
            text: "पुनः प्रयास करें (Retry)"
            filled: true
            onClicked: errorView.tab.retry()
        }
        GlyphButton {
            id: rePairButton
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: errorView.width
            iconName: "qr_code_scanner"
            text: "QR कोड से पुनः कनेक्ट करें (Re-Pair)"
            outlined: true
            onClicked: errorView.tab.rePair()
        }
    }
}
