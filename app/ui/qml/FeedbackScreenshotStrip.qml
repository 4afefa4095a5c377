import QtQuick
import Morvantis.Screens

// The picked pictures in a row that scrolls sideways, one FeedbackThumbnail each: they reach the form through it.
ListView {
    required property FeedbackTabState feedback

    readonly property int thumbnailSize: 80

    implicitHeight: 90
    orientation: ListView.Horizontal
    spacing: 10
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: feedback.screenshots
}
