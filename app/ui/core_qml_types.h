/*
 * Registers the core's types with the screens' QML module, one gadget each. Each gadget names a
 * core class as a foreign type and gives it a QML name, and is marked uncreatable, so views can
 * hold and use such objects but never make them. Most QML names match the C++ class names. The
 * tab, banner and dialog types gain a State suffix, e.g. app::SurveysTab is SurveysTabState. No
 * struct here is ever instantiated; only the macros matter, read by Qt's QML registration step.
 */
#pragma once

// The core's state objects and models as types of the screens' QML module. The core names each of them
// (QML_ELEMENT, QML_UNCREATABLE) without linking Qt Qml; these declarations bring them into this module's
// registration and its qmltypes, which qmllint reads.

#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/feedback_screenshot_model.h"
#include "app/core/screens/feedback_tab.h"
#include "app/core/screens/live_sync_tab.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "app/core/screens/screen_state.h"
#include "app/core/screens/settings_tab.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/screens/splash_screen_state.h"
#include "app/core/screens/storage_setup_dialog.h"
#include "app/core/screens/survey_list_model.h"
#include "app/core/screens/surveys_tab.h"
#include "app/core/screens/text_field_controller.h"
#include "app/core/screens/transfer_list_models.h"
#include "app/core/screens/update_banner.h"

#include <QtQml/qqml.h>

namespace app::qml_types {

// The text given to QML_UNCREATABLE is the message QML reports when a view tries to create one of
// these objects.
struct ScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(app::ScreenState)
    QML_NAMED_ELEMENT(ScreenState)
    QML_UNCREATABLE("made by the screens' states")
};

struct SplashScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(app::SplashScreenState)
    QML_NAMED_ELEMENT(SplashScreenState)
    QML_UNCREATABLE("made by the screens' states")
};

struct PairingScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(app::PairingScreenState)
    QML_NAMED_ELEMENT(PairingScreenState)
    QML_UNCREATABLE("made by the screens' states")
};

struct DashboardScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(app::DashboardScreenState)
    QML_NAMED_ELEMENT(DashboardScreenState)
    QML_UNCREATABLE("made by the screens' states")
};

// Registered under its own C++ name, like most of the types here.
struct TabControllerForeign {
    Q_GADGET
    QML_FOREIGN(app::TabController)
    QML_NAMED_ELEMENT(TabController)
    QML_UNCREATABLE("made by the screens' states")
};

struct NavigatorForeign {
    Q_GADGET
    QML_FOREIGN(app::Navigator)
    QML_NAMED_ELEMENT(Navigator)
    QML_UNCREATABLE("made by the screens' states")
};

struct SnackBarMessengerForeign {
    Q_GADGET
    QML_FOREIGN(app::SnackBarMessenger)
    QML_NAMED_ELEMENT(SnackBarMessenger)
    QML_UNCREATABLE("made by the screens' states")
};

struct TextFieldControllerForeign {
    Q_GADGET
    QML_FOREIGN(app::TextFieldController)
    QML_NAMED_ELEMENT(TextFieldController)
    QML_UNCREATABLE("made by the screens' states")
};

// The QML name differs from the C++ one: views write SurveysTabState, not SurveysTab.
struct SurveysTabForeign {
    Q_GADGET
    QML_FOREIGN(app::SurveysTab)
    QML_NAMED_ELEMENT(SurveysTabState)
    QML_UNCREATABLE("made by the screens' states")
};

// The list models are registered the same way; a view uses them as models but cannot make one.
struct SurveyListModelForeign {
    Q_GADGET
    QML_FOREIGN(app::SurveyListModel)
    QML_NAMED_ELEMENT(SurveyListModel)
    QML_UNCREATABLE("made by the screens' states")
};

struct LiveSyncTabForeign {
    Q_GADGET
    QML_FOREIGN(app::LiveSyncTab)
    QML_NAMED_ELEMENT(LiveSyncTabState)
    QML_UNCREATABLE("made by the screens' states")
};

// ActiveTransferModel and RecentTransferModel are two separate types, each registered under its
// own name.
struct ActiveTransferModelForeign {
    Q_GADGET
    QML_FOREIGN(app::ActiveTransferModel)
    QML_NAMED_ELEMENT(ActiveTransferModel)
    QML_UNCREATABLE("made by the screens' states")
};

struct RecentTransferModelForeign {
    Q_GADGET
    QML_FOREIGN(app::RecentTransferModel)
    QML_NAMED_ELEMENT(RecentTransferModel)
    QML_UNCREATABLE("made by the screens' states")
};

struct SettingsTabForeign {
    Q_GADGET
    QML_FOREIGN(app::SettingsTab)
    QML_NAMED_ELEMENT(SettingsTabState)
    QML_UNCREATABLE("made by the screens' states")
};

// FeedbackTab gains the State suffix in QML, while its screenshot model keeps its C++ name.
struct FeedbackTabForeign {
    Q_GADGET
    QML_FOREIGN(app::FeedbackTab)
    QML_NAMED_ELEMENT(FeedbackTabState)
    QML_UNCREATABLE("made by the screens' states")
};

struct FeedbackScreenshotModelForeign {
    Q_GADGET
    QML_FOREIGN(app::FeedbackScreenshotModel)
    QML_NAMED_ELEMENT(FeedbackScreenshotModel)
    QML_UNCREATABLE("made by the screens' states")
};

// UpdateBanner and StorageSetupDialog also gain the State suffix, as the tab types do.
struct UpdateBannerForeign {
    Q_GADGET
    QML_FOREIGN(app::UpdateBanner)
    QML_NAMED_ELEMENT(UpdateBannerState)
    QML_UNCREATABLE("made by the screens' states")
};

// The last of the uncreatable registrations; a new core type needs its own struct here to be
// visible to QML.
struct StorageSetupDialogForeign {
    Q_GADGET
    QML_FOREIGN(app::StorageSetupDialog)
    QML_NAMED_ELEMENT(StorageSetupDialogState)
    QML_UNCREATABLE("made by the screens' states")
};

}  // namespace app::qml_types
