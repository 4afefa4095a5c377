# The end-to-end tests run the real program under the X server and the private avahi-daemon of
# tools/with-test-services.sh, on the product's port; elsewhere they skip. They read the program's window off
# the screen, so no other test may draw there meanwhile.
if(TARGET tst_e2e_pairing_end_to_end)
  add_dependencies(tst_e2e_pairing_end_to_end quellaborne_desktop app phone-sim)
  set_tests_properties(e2e.pairing_end_to_end PROPERTIES
    LABELS "display;avahi"
    RESOURCE_LOCK product-port-3511
    RUN_SERIAL TRUE
    ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
  set_property(TEST e2e.pairing_end_to_end APPEND PROPERTY ENVIRONMENT
    "PHONE_SIM=$<TARGET_FILE:phone-sim>" "COMPANION_PROGRAM=$<TARGET_FILE:quellaborne_desktop>")
endif()
# Clicks into the program's window through XTest (tests/e2e/x_pointer.h).
if(TARGET tst_e2e_pairing_end_to_end)
  pkg_check_modules(E2E_XCB_XTEST REQUIRED IMPORTED_TARGET xcb xcb-xtest)
  target_link_libraries(tst_e2e_pairing_end_to_end PRIVATE PkgConfig::E2E_XCB_XTEST)
endif()
