# Views render under a real X server (tools/with-test-services.sh); offscreen they still load and show texts.
set_tests_properties(screens.shell_views screens.pairing_view PROPERTIES LABELS "display")
set_tests_properties(screens.shell_views PROPERTIES ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=unset:")
# A pairing completion restarts the DNS-SD announcement: in these tests it must never reach a daemon.
set(MORVANTIS_NO_SYSTEM_BUS "DBUS_SYSTEM_BUS_ADDRESS=set:unix:path=/nonexistent/morvantis-test-bus")
set_tests_properties(screens.pairing_screen screens.pairing_roads PROPERTIES
  ENVIRONMENT_MODIFICATION "${MORVANTIS_NO_SYSTEM_BUS}")
# The pairing view is drawn on the X server, where the phone simulator reads its QR code off a screenshot.
set_tests_properties(screens.pairing_view PROPERTIES
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb;${MORVANTIS_NO_SYSTEM_BUS}")
if(TARGET phone-sim AND TARGET tst_screens_pairing_view)
  add_dependencies(tst_screens_pairing_view phone-sim)
  set_property(TEST screens.pairing_view APPEND PROPERTY ENVIRONMENT "PHONE_SIM=$<TARGET_FILE:phone-sim>")
endif()
# The feedback views render on the X server when there is one, so that their screenshots show what a user sees.
set_tests_properties(screens.feedback_views PROPERTIES
  LABELS "display"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=unset:")
set_tests_properties(screens.file_dialog_picker PROPERTIES
  LABELS "display"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=unset:")
# The dashboard's views are drawn by the X server when there is one (Material shadows need it), else offscreen.
set_tests_properties(screens.dashboard_views PROPERTIES
  LABELS "display"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
# The real program and the phone simulator, on the product's port, under the X server.
if(TARGET tst_screens_unpair_end_to_end)
  add_dependencies(tst_screens_unpair_end_to_end quellaborne_desktop app phone-sim)
  # The program announces itself on the test daemon: the DNS-SD tests must not see it.
  set_tests_properties(screens.unpair_end_to_end PROPERTIES
    LABELS "display"
    RESOURCE_LOCK "product-port-3511;avahi-daemon"
    ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
  set_property(TEST screens.unpair_end_to_end APPEND PROPERTY ENVIRONMENT
    "PHONE_SIM=$<TARGET_FILE:phone-sim>" "MORVANTIS_PROGRAM=$<TARGET_FILE:quellaborne_desktop>")
endif()
# Switches and shadows draw only on a real X server: these take their screenshots there.
set_tests_properties(screens.settings_views screens.folder_picker PROPERTIES
  LABELS "display"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")

# The tabs' tests write surveys and run uploads as the phone does, through the phone simulator.
foreach(test_name surveys_tab dashboard_tabs_views)
  if(TARGET tst_screens_${test_name})
    add_dependencies(tst_screens_${test_name} phone-sim)
    set_property(TEST screens.${test_name} APPEND PROPERTY ENVIRONMENT "PHONE_SIM=$<TARGET_FILE:phone-sim>")
  endif()
endforeach()
# Hover, the wheel and the link's underline need the X server's rendering and pointer.
set_tests_properties(screens.dashboard_tabs_views PROPERTIES
  LABELS "display"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
