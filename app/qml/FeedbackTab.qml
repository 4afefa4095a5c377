import QtQuick

// The body of one dashboard tab.
Item {
    required property QtObject screen
}
