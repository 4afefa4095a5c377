import QtQuick
import QtQuick.Layouts
import Morvantis.Screens

// The live-sync tab: one scrolling column of the status card, the running transfers and the recent ones.
// The recent cards are the list's own delegates, built as they come into view.
Item {
    id: tabView

    required property DashboardScreenState screen
    readonly property LiveSyncTabState tab: screen.liveSync

    RecentTransferList {
        objectName: "recentTransfers"
        anchors.fill: parent
        tab: tabView.tab

        header: ColumnLayout {
            id: header
            readonly property RecentTransferList recentList: ListView.view as RecentTransferList
            readonly property LiveSyncTabState tab: recentList.tab
            width: recentList.width
            spacing: 12

            LiveSyncStatusCard {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                tab: header.tab
            }

            // Nothing received yet and nothing arriving.
            EmptyState {
                Layout.fillWidth: true
                Layout.topMargin: 48
                visible: !header.tab.hasTransfers
                iconName: "cloud_download"
                iconSize: 72
                iconColor: Theme.blueBorder
                title: "फ़ाइलें प्राप्त करने के लिए तैयार"
                line: "मोबाइल से फोटो/वीडियो आते ही यहाँ लाइव प्रोग्रेस दिखाई देगी।"
                lineSize: 12
                lineMargin: 24
            }

            LiveSyncSectionHeader {
                Layout.fillWidth: true
                visible: header.tab.activeHeader !== ""
                dotColor: Theme.blue
                title: header.tab.activeHeader
            }
            // A catch-up may run hundreds at a time, and building a card takes long under software rendering:
            // the list covers only the part of its area that is in view, so only those cards are built. It
            // keeps at least a pixel, so that one card tells the area's height.
            Item {
                id: activeArea
                Layout.fillWidth: true
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                Layout.preferredHeight: activeList.contentHeight
                visible: activeList.count > 0

                readonly property real areaTop: header.y + y
                readonly property real shownFrom: Math.min(Math.max(header.recentList.contentY - areaTop, 0), height)
                readonly property real shownTo:
                    Math.min(Math.max(header.recentList.contentY + header.recentList.height - areaTop, 0), height)

                ListView {
                    id: activeList
                    objectName: "activeTransfers"
                    width: parent.width
                    y: Math.min(activeArea.shownFrom, Math.max(activeArea.height - 1, 0))
                    height: Math.max(activeArea.shownTo - activeArea.shownFrom, 1)
                    clip: true
                    interactive: false
                    currentIndex: -1
                    reuseItems: true
                    spacing: 8
                    model: header.tab.activeTransfers
                    delegate: ActiveTransferCard { width: ListView.view.width }
                }
                // Written once the list has settled: the write makes the list lay out cards, whose sizes move its
                // content height, the area's height and so the value itself, while it is being written.
                Binding {
                    target: activeList
                    property: "contentY"
                    value: activeList.originY + activeList.y
                    delayed: true
                }
            }

            LiveSyncSectionHeader {
                Layout.fillWidth: true
                Layout.bottomMargin: 4
                visible: header.tab.recentHeader !== ""
                dotColor: Theme.green
                title: header.tab.recentHeader
                detail: header.tab.recentRange
            }
        }

        delegate: RecentTransferCard {
            id: recentCard
            required property int index
            readonly property RecentTransferList recentList: ListView.view as RecentTransferList
            x: 12
            width: recentList.width - 24
            onOpen: recentList.tab.openRecentTransfer(recentCard.index)
        }

        footer: Item {
            id: footer
            readonly property LiveSyncTabState tab: (ListView.view as RecentTransferList).tab
            width: ListView.view.width
            height: moreButton.visible ? moreButton.implicitHeight + 16 : 0
            GlyphButton {
                id: moreButton
                anchors.centerIn: parent
                visible: footer.tab.moreButtonText !== ""
                iconName: "expand_more"
                text: footer.tab.moreButtonText
                outlined: true
                onClicked: footer.tab.showMoreRecent()
            }
        }
    }
}
