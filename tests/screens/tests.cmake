# Views render under a real X server (tools/with-test-services.sh); offscreen they still load and show texts.
set_tests_properties(screens.shell_views PROPERTIES LABELS "display")

# The tabs' tests write surveys and run uploads as the phone does, through the phone simulator.
foreach(test_name surveys_tab dashboard_tabs_views)
  if(TARGET tst_screens_${test_name})
    add_dependencies(tst_screens_${test_name} phone-sim)
    set_property(TEST screens.${test_name} APPEND PROPERTY ENVIRONMENT "PHONE_SIM=$<TARGET_FILE:phone-sim>")
  endif()
endforeach()
set_tests_properties(screens.dashboard_tabs_views PROPERTIES LABELS "display")
