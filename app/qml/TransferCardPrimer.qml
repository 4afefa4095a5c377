import QtQml
import QtQuick

// Draws each kind of transfer card once, out of sight, soon after the dashboard has shown its first frame, then
// lets them go. The first cards otherwise make their font engines, fallback fonts, glyph textures and render
// pipelines at the moment the first upload arrives, and the upload server, which shares this event loop, waits
// for them. What the glyph caches and pipelines hold outlives the cards.
Item {
    id: primer

    // Every character a card's texts can hold in each of its fonts: the file name and the figures.
    readonly property string nameGlyphs: "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 _-.,()[]+&'#@"
    readonly property string figureGlyphs: "0123456789 .,%/~ MB/s left Finishing... Direct Cloud"

    property bool done: false
    // Synchronisations of the scene since the cards were made: the render thread takes the next one only after
    // it has drawn the frame before, so the third means the first frame with the cards is drawn.
    property int syncsWithCards: -1

    width: 0
    height: 0
    clip: true

    Loader {
        id: cards
        active: false
        asynchronous: true
        sourceComponent: Column {
            width: 400
            Repeater {
                model: [true, false]
                ActiveTransferCard {
                    required property bool modelData
                    width: 400
                    fileName: primer.nameGlyphs
                    direct: modelData
                    progress: 0.5
                    percent: primer.figureGlyphs
                    sizeText: primer.figureGlyphs
                    speed: primer.figureGlyphs
                    remaining: primer.nameGlyphs
                }
            }
            Repeater {
                model: [true, false]
                RecentTransferCard {
                    required property bool modelData
                    width: 400
                    fileName: primer.nameGlyphs
                    saved: modelData
                    subtitle: primer.figureGlyphs
                }
            }
        }
    }

    Connections {
        target: cards
        function onLoaded() {
            primer.syncsWithCards = 0
            primer.Window.window.update()
        }
    }

    Connections {
        target: primer.Window.window
        enabled: !primer.done
        // Emitted on this thread before each synchronisation; the dashboard's first one starts the cards.
        function onAfterAnimating() {
            if (!cards.active) {
                cards.active = true
            } else if (primer.syncsWithCards >= 0) {
                primer.syncsWithCards += 1
                if (primer.syncsWithCards >= 3)
                    primer.done = true
                else
                    primer.Window.window.update()
            }
        }
    }

    states: State {
        when: primer.done
        PropertyChanges { target: cards; active: false }
    }
}
