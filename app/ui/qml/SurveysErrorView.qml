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

    // Side by side, or one over the other in a narrow window.
    Flow {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: errorView.width
        Layout.preferredWidth: Math.min(errorView.width, retryButton.implicitWidth + rePairButton.implicitWidth + spacing)
        spacing: 8

        GlyphButton {
            id: retryButton
            iconName: "refresh"
            text: "पुनः प्रयास करें (Retry)"
            filled: true
            onClicked: errorView.tab.retry()
        }
        GlyphButton {
            id: rePairButton
            iconName: "qr_code_scanner"
            text: "QR कोड से पुनः कनेक्ट करें (Re-Pair)"
            outlined: true
            onClicked: errorView.tab.rePair()
        }
    }
}
