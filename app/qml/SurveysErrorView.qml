import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// Why the surveys could not be loaded, with Retry and Re-Pair.
ColumnLayout {
    id: errorView

    required property QtObject tab

    spacing: 10

    MaterialIcon {
        Layout.alignment: Qt.AlignHCenter
        name: errorView.tab.loginNeeded ? "lock" : "error"
        size: 56
        color: errorView.tab.loginNeeded ? Theme.amber : Theme.error  // amber or red
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: errorView.tab.errorTitle
        font.pixelSize: 18
        font.bold: true
        color: Theme.surfaceText
    }
    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: errorView.tab.errorBody
        color: Theme.surfaceVariantText
    }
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
