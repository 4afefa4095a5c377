import QtQuick
import QtQuick.Controls.Material
import Morvantis.Screens

// The surveys tab's list of survey cards. Its cards reach the tab through it.
ListView {
    required property SurveysTabState tab

    clip: true
    spacing: 12
    topMargin: 12
    bottomMargin: 12
    model: tab.surveys
    // A card that scrolls out is kept for the next that comes in: building one takes longer than the upload
    // server may wait, under software rendering.
    reuseItems: true
    ScrollBar.vertical: ScrollBar {}
}
