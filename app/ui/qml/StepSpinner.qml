import QtQml
import QtQuick

// A small spinner that turns a step at a time, four steps a second, instead of every frame: while files arrive
// the window draws a few frames a second for it, not sixty, which leaves the processor to the uploads.
Item {
    id: spinner

    property color color: Theme.primary
    property bool running: visible
    property int step: 0

    implicitWidth: 24
    implicitHeight: 24

    // Each dot keeps its shade and the ring turns by one dot a step.
    Item {
        anchors.fill: parent
        rotation: spinner.step * 45

        Repeater {
            // Eight dots of the spinner's colour: the colour reaches them as their model.
            model: Array(8).fill(spinner.color)
            Rectangle {
                id: dot
                required property int index
                required property color modelData
                x: parent.width / 2 - width / 2
                y: 0
                width: parent.width / 8
                height: parent.height / 4
                radius: width / 2
                color: modelData
                opacity: 0.25 + 0.75 * index / 7
                transform: Rotation {
                    origin.x: dot.width / 2
                    origin.y: dot.parent.height / 2
                    angle: dot.index * 45
                }
            }
        }
    }

    Timer {
        interval: 250
        repeat: true
        running: spinner.running
        onTriggered: spinner.step = (spinner.step + 1) % 8
    }
}
