import QtQuick
import QtQuick.Controls.Material
import Morvantis.Screens

// The feedback message: at least four lines high, growing to seven, then scrolling.
ScrollView {
    id: box

    required property string hint
    // The dashboard's message text field; null once the dashboard has released it.
    required property TextFieldController field

    readonly property int minLines: 4
    readonly property int maxLines: 7

    function heightFor(lines) {
        return lines * metrics.lineSpacing + area.topPadding + area.bottomPadding
    }

    implicitHeight: Math.min(Math.max(area.implicitHeight, heightFor(minLines)), heightFor(maxLines))

    FontMetrics {
        id: metrics
        font: area.font
    }

    // The field takes the wheel only once its text is longer than it: until then the wheel scrolls the page.
    wheelEnabled: area.implicitHeight > availableHeight

    TextArea {
        id: area
        objectName: "feedbackMessageField"
        padding: 12
        wrapMode: TextEdit.Wrap
        inputMethodHints: Qt.ImhMultiLine
        text: box.field ? box.field.text : ""
        onTextChanged: if (box.field && box.field.text !== text) box.field.text = text
        background: Rectangle {
            radius: 8
            color: Theme.surface
            border.width: area.activeFocus ? 2 : 1
            border.color: area.activeFocus ? Theme.seed : Theme.outlineVariant
        }

        // The hint wraps over the empty field; the style's own placeholder keeps to one line.
        Text {
            x: area.leftPadding
            y: area.topPadding
            width: area.width - area.leftPadding - area.rightPadding
            visible: area.length === 0 && area.preeditText.length === 0
            text: box.hint
            color: Theme.grey
            font: area.font
            wrapMode: Text.Wrap
        }
    }
}
