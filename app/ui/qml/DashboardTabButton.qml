import QtQuick
import QtQuick.Controls.Material

// One tab of the dashboard: a small icon above its label.
TabButton {
    display: AbstractButton.TextUnderIcon
    icon.width: 22
    icon.height: 22
    font.pixelSize: 12
    font.capitalization: Font.MixedCase
    spacing: 2
}
