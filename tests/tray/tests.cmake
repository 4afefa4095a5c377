# The tray test needs an X server with a tray host (tools/with-test-services.sh); without one it skips.
set_tests_properties(tray.tray_service PROPERTIES
  LABELS "display"
  RESOURCE_LOCK tray-host
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
# Starts an X server of its own, without a tray host, and the tray host later. It runs apart from the other tray
# test: while two tray hosts start and stop, the shared one was seen to lose its tray for a moment.
set_tests_properties(tray.tray_appears_later PROPERTIES LABELS "display" RESOURCE_LOCK tray-host)
