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
}
