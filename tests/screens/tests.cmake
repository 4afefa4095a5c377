# Views render under a real X server (tools/with-test-services.sh); offscreen they still load and show texts.
set_tests_properties(screens.shell_views PROPERTIES LABELS "display")
# A pairing completion restarts the DNS-SD announcement: in these tests it must never reach a daemon.
set(MORVANTIS_NO_SYSTEM_BUS "DBUS_SYSTEM_BUS_ADDRESS=set:unix:path=/nonexistent/morvantis-test-bus")
set_tests_properties(screens.pairing_screen PROPERTIES ENVIRONMENT_MODIFICATION "${MORVANTIS_NO_SYSTEM_BUS}")
