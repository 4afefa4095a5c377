# The tray test needs an X server with a tray host (tools/with-test-services.sh); without one it skips.
set_tests_properties(tray.tray_service PROPERTIES
  LABELS "display"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
# Starts an X server of its own, without a tray host, and the tray host later.
set_tests_properties(tray.tray_appears_later PROPERTIES LABELS "display")
