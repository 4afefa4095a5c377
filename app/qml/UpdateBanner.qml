import QtQuick

// The offer of a newer build, above the dashboard's tabs.
Item {
    required property QtObject screen
}
