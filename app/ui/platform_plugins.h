#pragma once

namespace platform {
struct AppEntryContext;
class AutostartEntry;
class DnsSdAdvertiser;
class TrayIcon;
class WindowManager;
}  // namespace platform

// The platform stand-ins the application uses: those the host registered, else ones made here on first use.
namespace app::plugins {

void install(const platform::AppEntryContext &context);

// Null when the host gave no window.
platform::WindowManager *windowManager();
platform::TrayIcon &trayIcon();
platform::AutostartEntry &autostart();
platform::DnsSdAdvertiser &dnsSdAdvertiser();

}  // namespace app::plugins
