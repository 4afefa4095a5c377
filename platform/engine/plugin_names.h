#pragma once

// The names under which the host registers the platform stand-ins in the plugin registry, in the order of
// registration. They label the entries only: the application library finds its plugins by their type.
namespace platform::plugin_names {
inline constexpr char kDnsSd[] = "dnssd";
inline constexpr char kCloudDatabase[] = "cloud_database";
inline constexpr char kConnectivity[] = "connectivity";
inline constexpr char kFileSelector[] = "file_selector";
inline constexpr char kAccount[] = "account";
inline constexpr char kCloudCore[] = "cloud_core";
inline constexpr char kScreenRetriever[] = "screen_retriever";
inline constexpr char kTray[] = "tray";
inline constexpr char kWindowManager[] = "window_manager";
}  // namespace platform::plugin_names
