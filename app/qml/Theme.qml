pragma Singleton
import QtQuick

// Colours derived from the seed blue, in the tones of Material 3, and the few sizes the screens share.
QtObject {
    readonly property color seed: "#2196F3"
    readonly property color primary: "#1565C0"
    readonly property color primaryText: "#FFFFFF"
    readonly property color primaryContainer: "#D3E4FF"
    readonly property color primaryContainerText: "#001C38"
    readonly property color surface: "#FDFCFF"
    readonly property color surfaceContainer: "#EEF0F7"
    readonly property color surfaceContainerLow: "#F4F6FC"
    readonly property color surfaceText: "#1A1C1E"
    readonly property color surfaceVariantText: "#43474E"
    readonly property color outlineVariant: "#C3C6CF"
    readonly property color grey: "#757575"
    readonly property color success: "#2E7D32"
    readonly property color successContainer: "#E8F5E9"
    readonly property color error: "#C62828"
    readonly property color errorContainer: "#FFEBEE"
    readonly property color warning: "#EF6C00"

    // Icons come from the Material icon font; emoji that the texts themselves hold from the colour emoji font.
    readonly property string iconFont: "Material Icons"
    readonly property string emojiFont: "Noto Color Emoji"

    readonly property int cardRadius: 12
    readonly property int pagePadding: 16
}
