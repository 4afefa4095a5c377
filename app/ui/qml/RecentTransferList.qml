import QtQuick
import QtQuick.Controls.Material
import Morvantis.Screens

// The live-sync tab's scrolling list: its cards are the recent transfers. Its header, cards and footer reach the
// tab through it.
ListView {
    required property LiveSyncTabState tab

    clip: true
    spacing: 8
    bottomMargin: 16
    model: tab.recentTransfers
    // Each arrival adds a card at the top and pushes one out at the bottom: the card is reused rather than built
    // anew.
    reuseItems: true
    ScrollBar.vertical: ScrollBar {}

    // The header (status card, running transfers) grows and shrinks as transfers come and go, which moves the
    // list's top while its position stays: a list shown from its top would then hide the top of the status card.
    // It follows the top instead.
    property real shownTop: 0
    Component.onCompleted: shownTop = originY
    onOriginYChanged: {
        if (!moving && Math.abs(contentY - shownTop) < 0.5)
            contentY = originY
        shownTop = originY
    }
}
