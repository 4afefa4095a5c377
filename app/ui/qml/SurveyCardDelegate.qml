import QtQuick
import QtQuick.Layouts

// One survey: number plate, owner, time of creation, media counts, the saved badge and Open Folder.
Rectangle {
    id: card

    required property int index
    required property string plate
    required property string owner
    required property string created
    required property var photoCount
    required property var videoCount
    required property var totalCount
    required property bool saved

    signal openFolder()

    readonly property color plateYellow: Theme.plateYellow
    readonly property color plateBlue: Theme.blueDark

    implicitHeight: content.implicitHeight + 24
    radius: Theme.cardRadius
    color: Theme.card
    border.width: saved ? 1.5 : 1
    border.color: saved ? Theme.blueBorder : Theme.cardBorder

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        // The number plate: the country tag, then the number. Sized by a binding, not by a row layout: a card
        // reused for a new survey is not laid out again until the list scrolls, and its plate kept the old width.
        Item {
            Layout.fillWidth: true
            implicitHeight: 30

            Rectangle {
                height: parent.height
                width: Math.min(tagBox.width + plateRow.spacing + plateText.implicitWidth + 2,
                                parent.width - (card.saved ? badge.width + 8 : 0))
                radius: 4
                color: card.plateYellow
                border.color: Theme.ink
                border.width: 1
                clip: true

                Row {
                    id: plateRow
                    anchors.left: parent.left
                    anchors.leftMargin: 1
                    anchors.verticalCenter: parent.verticalCenter
                    height: parent.height - 2
                    spacing: 8

                    Rectangle {
                        id: tagBox
                        width: tag.implicitWidth + 8
                        height: parent.height
                        radius: 3
                        color: card.plateBlue
                        Text {
                            id: tag
                            anchors.centerIn: parent
                            text: "IND"
                            color: Theme.onColour
                            font.pixelSize: 10
                            font.bold: true
                        }
                    }
                    Text {
                        id: plateText
                        anchors.verticalCenter: parent.verticalCenter
                        rightPadding: 8
                        text: card.plate
                        font.pixelSize: 16
                        font.bold: true
                        font.letterSpacing: 1.5
                        color: Theme.ink
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: card.owner !== ""
            spacing: 6
            MaterialIcon { name: "person"; size: 16 }
            Text {
                Layout.fillWidth: true
                text: card.owner
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                color: Theme.surfaceText
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: card.created !== ""
            spacing: 6
            MaterialIcon { name: "schedule"; size: 15 }
            Text { text: card.created; font.pixelSize: 13; color: Theme.grey }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SurveyCountChip {
                color: Theme.blueLight
                foreground: Theme.primary
                iconName: "photo_camera"
                label: card.photoCount + " फोटो"
            }
            SurveyCountChip {
                color: Theme.purpleLight
                foreground: Theme.purple
                iconName: "videocam"
                label: card.videoCount + " वीडियो"
            }
            Item { Layout.fillWidth: true }
            Text {
                text: "कुल: " + card.totalCount
                font.pixelSize: 13
                font.bold: true
                color: Theme.surfaceVariantText
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.divider
        }

        GlyphButton {
            Layout.fillWidth: true
            iconName: "folder"
            text: "फ़ोल्डर खोलें (Open Folder)"
            outlined: true
            onClicked: card.openFolder()
        }
    }

    // At the plate's right, outside the layout so that it never moves the plate.
    Rectangle {
        id: badge
        visible: card.saved
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 14
        height: 26
        width: badgeRow.implicitWidth + 16
        radius: 13
        color: Theme.successContainer
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 4
            MaterialIcon { name: "check"; size: 14; color: Theme.success; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "PC पर सेव"; color: Theme.success; font.pixelSize: 12; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
