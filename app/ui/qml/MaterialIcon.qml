import QtQuick

// One icon of the Material icon font (Debian's fonts-material-design-icons-iconfont), named by the font's own
// ligature ("wifi_off", "check_circle"), in one colour. Emoji fonts would draw these in their own colours, or
// fontconfig would take them from a black-and-white symbol font.
Text {
    property string name
    property int size: 24

    text: name
    textFormat: Text.PlainText
    font.family: Theme.iconFont
    font.pixelSize: size
    color: Theme.grey
}
