import QtQuick
import QtQuick.Controls.Material
import Morvantis.Screens

// The picked pictures as 80 x 80 covers in a row that scrolls sideways, each with a control that removes it.
ListView {
    id: strip

    required property FeedbackTabState feedback

    readonly property int thumbnailSize: 80

    implicitHeight: 90
    orientation: ListView.Horizontal
    spacing: 10
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: feedback.screenshots

    delegate: Item {
        id: thumbnail

        required property int index
        required property string path

        width: strip.thumbnailSize + 6
        height: strip.height

        RoundedImage {
            id: picture
            y: (parent.height - height) / 2
            width: strip.thumbnailSize
            height: strip.thumbnailSize
            radius: 10
            source: thumbnail.path
        }
        Rectangle {
            anchors.fill: picture
            radius: picture.radius
            color: "transparent"
            border.width: 1
            border.color: Theme.outlineStrong
        }
        AbstractButton {
            objectName: "removeScreenshot"
            anchors.right: picture.right
            anchors.top: picture.top
            anchors.margins: -4
            width: 22
            height: 22
            onClicked: strip.feedback.removeScreenshot(thumbnail.index)

            background: Rectangle {
                radius: width / 2
                color: Theme.scrim
            }
            contentItem: MaterialIcon {
                name: "close"
                size: 14
                color: Theme.onColour
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
