# Views render under a real X server (tools/with-test-services.sh); offscreen they still load and show texts.
set_tests_properties(screens.shell_views PROPERTIES LABELS "display")
