import QtQml
import QtQuick

// Draws each kind of transfer card once, out of sight, soon after the dashboard has shown its first frame, then
// lets them go. The first cards otherwise make their font engines, fallback fonts, glyph textures and render
// pipelines at the moment the first upload arrives, and the upload server, which shares this event loop, waits
// for them. What the glyph caches and pipelines hold outlives the cards.
Item {
    id: primer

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
        sourceComponent: TransferCardSamples {}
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
