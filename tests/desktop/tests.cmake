# Window tests need a real X server: tools/with-test-services.sh provides one (DISPLAY); without it they skip.
set_tests_properties(desktop.window_manager PROPERTIES
  LABELS "display"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
