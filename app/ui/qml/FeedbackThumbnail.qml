import QtQuick
import QtQuick.Controls.Material
import Morvantis.Screens

// A picked picture of the feedback form as an 80 x 80 cover, with a control that removes it.
Item {
    id: thumbnail

    required property int index
    required property string path
    readonly property FeedbackScreenshotStrip strip: ListView.view as FeedbackScreenshotStrip

    width: strip.thumbnailSize + 6
    height: strip.height

    RoundedImage {
        id: picture
        y: (parent.height - height) / 2
        width: thumbnail.strip.thumbnailSize
        height: thumbnail.strip.thumbnailSize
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
        onClicked: thumbnail.strip.feedback.removeScreenshot(thumbnail.index)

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
