import QtQuick
import Morvantis.Screens

// The row of the feedback form's category chips, wrapping when narrow: the chips reach the form through it.
Flow {
    required property FeedbackTabState feedback

    spacing: 8
}
