import QtQuick

// The QR pairing screen.
Item {
    required property QtObject screen
}
