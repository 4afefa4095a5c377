# Views render under a real X server (tools/with-test-services.sh); offscreen they still load and show texts.
set_tests_properties(screens.shell_views PROPERTIES LABELS "display")
# The dashboard's views are drawn by the X server when there is one (Material shadows need it), else offscreen.
set_tests_properties(screens.dashboard_views PROPERTIES
  LABELS "display"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
