#pragma once

// The single-instance contract between two starts of the host. The title is shared with the application
// library, which sets it again at start-up: the two must stay equal.
namespace host {
inline constexpr char kSingleInstanceLockName[] = "MorvantisDesktop_SingleInstance_Mutex_v1";
inline constexpr char kActivationMessageName[] = "WM_MORVANTIS_ACTIVATE_MSG";
inline constexpr char kWindowClassName[] = "DESKTOP_RUNNER_WIN32_WINDOW";
inline constexpr char kWindowTitle[] = "Morvantis Computer";
}  // namespace host
