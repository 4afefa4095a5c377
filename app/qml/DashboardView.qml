import QtQuick

// The dashboard of a paired PC.
Item {
    required property QtObject screen
}
