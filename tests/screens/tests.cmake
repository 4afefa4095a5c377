# Views render under a real X server (tools/with-test-services.sh); offscreen they still load and show texts.
set_tests_properties(screens.shell_views PROPERTIES LABELS "display")
# The dashboard's views are drawn by the X server when there is one (Material shadows need it), else offscreen.
set_tests_properties(screens.dashboard_views PROPERTIES
  LABELS "display"
  ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
# The real program and the phone simulator, on the product's port, under the X server.
if(TARGET tst_screens_unpair_end_to_end)
  add_dependencies(tst_screens_unpair_end_to_end quellaborne_desktop app phone-sim)
  set_tests_properties(screens.unpair_end_to_end PROPERTIES
    LABELS "display"
    RESOURCE_LOCK product-port-3511
    ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
  set_property(TEST screens.unpair_end_to_end APPEND PROPERTY ENVIRONMENT
    "PHONE_SIM=$<TARGET_FILE:phone-sim>" "MORVANTIS_PROGRAM=$<TARGET_FILE:quellaborne_desktop>")
endif()
