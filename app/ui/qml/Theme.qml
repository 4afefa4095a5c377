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

    // Neutral tones of cards, dividers and controls.
    readonly property color card: "#FFFFFF"
    readonly property color cardBorder: "#E0E0E0"
    readonly property color cardHover: "#F5F9FF"
    readonly property color divider: "#EEEEEE"
    readonly property color neutralContainer: "#F5F5F5"
    readonly property color outlineStrong: "#BDBDBD"
    readonly property color ink: "#212121"
    readonly property color scrim: "#DD212121"
    readonly property color buttonHover: "#E8F0FE"
    readonly property color onColour: "#FFFFFF"

    // The Material palette tones that mark kinds and states: transfers, categories, badges.
    readonly property color blue: "#1E88E5"
    readonly property color blueLight: "#E3F2FD"
    readonly property color blueBorder: "#90CAF9"
    readonly property color blueDark: "#0D47A1"
    readonly property color green: "#43A047"
    readonly property color greenTrack: "#C8E6C9"
    readonly property color successDark: "#1B5E20"
    readonly property color red: "#E53935"
    readonly property color deepOrange: "#F4511E"
    readonly property color orange: "#FB8C00"
    readonly property color amber: "#FFA000"
    readonly property color amberLight: "#FFF8E1"
    readonly property color amberBorder: "#FFCA28"
    readonly property color amberText: "#E65100"
    readonly property color indigo: "#3949AB"
    readonly property color indigoLight: "#E8EAF6"
    readonly property color deepPurple: "#5E35B1"
    readonly property color purple: "#7B1FA2"
    readonly property color purpleLight: "#F3E5F5"
    readonly property color plateYellow: "#FFD54F"

    // Icons come from the Material icon font; emoji that the texts themselves hold from the colour emoji font.
    readonly property string iconFont: "Material Icons"
    readonly property string emojiFont: "Noto Color Emoji"

    readonly property int cardRadius: 12
    readonly property int pagePadding: 16
}
