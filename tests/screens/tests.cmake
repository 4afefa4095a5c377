# Views render under a real X server (tools/with-test-services.sh); offscreen they still load and show texts.
set_tests_properties(screens.shell_views PROPERTIES LABELS "display")
# The feedback views render on the X server when there is one, so that their screenshots show what a user sees.
set_tests_properties(screens.feedback_views PROPERTIES
  LABELS "display"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=unset:")
set_tests_properties(screens.file_dialog_picker PROPERTIES
  LABELS "display"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=unset:")
