import QtQml
import QtQuick

// A small spinner that turns a step at a time, four steps a second, instead of every frame: while files arrive
// the window draws a few frames a second for it, not sixty, which leaves the processor to the uploads.
Item {
    id: spinner

    property color color: Theme.primary
    property bool running: visible

    implicitWidth: 24
    implicitHeight: 24

    Repeater {
        model: 8
        Rectangle {
            required property int index
            x: spinner.width / 2 - width / 2
            y: 0
            width: spinner.width / 8
            height: spinner.height / 4
            radius: width / 2
            color: spinner.color
            opacity: 0.25 + 0.75 * ((index + 8 - spinner.step) % 8) / 7
            transform: Rotation {
                origin.x: width / 2
                origin.y: spinner.height / 2
                angle: index * 45
            }
        }
    }

    property int step: 0
    Timer {
        interval: 250
        repeat: true
        running: spinner.running
        onTriggered: spinner.step = (spinner.step + 1) % 8
    }
}
