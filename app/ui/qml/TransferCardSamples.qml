import QtQuick

// One card of each kind and state, whose texts hold every character a card's texts can hold in each of its
// fonts: the file name and the figures.
Column {
    id: samples

    readonly property string nameGlyphs: "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 _-.,()[]+&'#@"
    readonly property string figureGlyphs: "0123456789 .,%/~ MB/s left Finishing... Direct Cloud"

    width: 400

    ActiveTransferCard {
        width: samples.width
        fileName: samples.nameGlyphs
        direct: true
        progress: 0.5
        percent: samples.figureGlyphs
        sizeText: samples.figureGlyphs
        speed: samples.figureGlyphs
        remaining: samples.nameGlyphs
    }
    ActiveTransferCard {
        width: samples.width
        fileName: samples.nameGlyphs
        direct: false
        progress: 0.5
        percent: samples.figureGlyphs
        sizeText: samples.figureGlyphs
        speed: samples.figureGlyphs
        remaining: samples.nameGlyphs
    }
    RecentTransferCard {
        width: samples.width
        fileName: samples.nameGlyphs
        saved: true
        subtitle: samples.figureGlyphs
    }
    RecentTransferCard {
        width: samples.width
        fileName: samples.nameGlyphs
        saved: false
        subtitle: samples.figureGlyphs
    }
}
