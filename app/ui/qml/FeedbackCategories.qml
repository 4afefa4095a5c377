pragma Singleton
import QtQuick

// The feedback form's three categories: their keys (as the state names them) in chip order, and the texts,
// tints, symbols (emoji) and submit icons (of the Material icon font) that change with each.
QtObject {
    readonly property string suggestion: "suggestion"
    readonly property string bug: "bug"
    readonly property string contactDeveloper: "contact_dev"
    readonly property var keys: [suggestion, bug, contactDeveloper]

    readonly property var looks: ({
        [suggestion]: {
            chipLabel: "सुझाव या नया विचार (Suggestion)",
            symbol: "💡",
            headerTitle: "हम आपके लिए ऐप बना रहे हैं!",
            headerText: "कोई नया फीचर चाहिए या कोई सुधार? हमें बेझिझक बताएं — हम आपके सुझावों से Morvantis को बेहतर बनाते हैं!",
            phoneLabel: "फ़ोन नंबर (वैकल्पिक - यदि आप कॉल पर समाधान चाहते हैं)",
            phoneNote: "नंबर दर्ज करने पर हमारी टीम समस्या निवारण हेतु आपसे बात कर सकेगी।",
            messageLabel: "सुझाव या फीचर का विवरण (Suggestion Details): *",
            messageHint: "विस्तार से बताएं कि कौन सा नया फीचर या बदलाव आपके काम को और आसान व तेज बनाएगा...",
            attachmentLabel: "स्क्रीनशॉट जोड़ें (वैकल्पिक)",
            submitLabel: "सुझाव भेजें (Submit Suggestion)",
            submitIcon: "send",
            tintFrom: Theme.blue,
            tintTo: Theme.indigo,
            light: Theme.blueLight,
            strong: Theme.blue
        },
        [bug]: {
            chipLabel: "समस्या या बग रिपोर्ट (Bug Report)",
            symbol: "🐛",
            headerTitle: "कोई समस्या या बग मिला?",
            headerText: "ऐप में क्या गड़बड़ हुई या क्या नहीं चला? हमें बताएं, हमारी तकनीकी टीम इसे तुरंत ठीक करेगी ताकि आपका काम न रुके।",
            phoneLabel: "फ़ोन नंबर (वैकल्पिक - यदि आप कॉल पर समाधान चाहते हैं)",
            phoneNote: "नंबर दर्ज करने पर हमारी टीम समस्या निवारण हेतु आपसे बात कर सकेगी।",
            messageLabel: "समस्या का पूरा विवरण (Issue Description): *",
            messageHint: "क्या समस्या आ रही है? किस स्क्रीन पर हुई और क्या कोई एरर मैसेज दिखा? विस्तार से लिखें...",
            attachmentLabel: "स्क्रीनशॉट जोड़ें (वैकल्पिक)",
            submitLabel: "बग रिपोर्ट भेजें (Submit Bug Report)",
            submitIcon: "send",
            tintFrom: Theme.red,
            tintTo: Theme.deepOrange,
            light: Theme.errorContainer,
            strong: Theme.red
        },
        [contactDeveloper]: {
            chipLabel: "डेवलपर से संपर्क / नया प्रोजेक्ट (Contact Developer)",
            symbol: "🤝",
            headerTitle: "नया प्रोजेक्ट या कस्टम सॉफ्टवेयर?",
            headerText: "क्या आप अपनी फर्म हेतु अलग ऐप, वेब पोर्टल या विशेष ऑटोमेशन बनवाना चाहते हैं? हमारे डेवलपर से सीधे जुड़ें — नीचे नंबर दर्ज करें।",
            phoneLabel: "आपका फ़ोन / WhatsApp नंबर (अनिवार्य - Required)",
            phoneNote: "डेवलपर इस नंबर पर कॉल या WhatsApp द्वारा सीधे संपर्क करेंगे।",
            messageLabel: "प्रोजेक्ट का विवरण या उद्देश्य (Project Details): *",
            messageHint: "कस्टम सॉफ्टवेयर, नया फीचर आवश्यकता अथवा साझेदारी के संबंध में विस्तार से लिखें...",
            attachmentLabel: "प्रोजेक्ट स्केच / फ़ोटो जोड़ें (वैकल्पिक)",
            submitLabel: "डेवलपर से संपर्क अनुरोध भेजें (Send Request)",
            submitIcon: "handshake",
            tintFrom: Theme.indigo,
            tintTo: Theme.deepPurple,
            light: Theme.indigoLight,
            strong: Theme.indigo
        }
    })

    // The look of a category; an unknown key looks like a suggestion.
    function look(key) {
        return looks[key] || looks[suggestion]
    }
}
