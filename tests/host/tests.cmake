# The host's tests. The ones that start the host run real processes under an X server: they use xcb in
# place of the default offscreen platform and skip themselves when no DISPLAY is set (fail under CI).

# Stand-ins for the application library: one that records what it sees, one without the entry point.
add_library(fake_app MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_app/fake_app.cpp)
target_link_libraries(fake_app PRIVATE platform Qt6::Quick)
add_library(fake_app_without_entry MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_app/without_entry.cpp)
foreach(library fake_app fake_app_without_entry)
  set_target_properties(${library} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/host
    BUILD_RPATH "$ORIGIN")
endforeach()

pkg_check_modules(XCB_PROBE REQUIRED IMPORTED_TARGET xcb)

foreach(name single_instance start desktop_window companion_smoke)
  set(target tst_host_${name})
  target_sources(${target} PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/host_installation.cpp ${CMAKE_CURRENT_LIST_DIR}/x11_probe.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(${target} PRIVATE PkgConfig::XCB_PROBE)
  target_compile_definitions(${target} PRIVATE
    HOST_EXECUTABLE="$<TARGET_FILE:quellaborne_desktop>"
    HOST_DATA_DIR="${MORVANTIS_DATA_DIR}"
    FAKE_APP_LIBRARY="$<TARGET_FILE:fake_app>"
    FAKE_APP_WITHOUT_ENTRY_LIBRARY="$<TARGET_FILE:fake_app_without_entry>")
  add_dependencies(${target} quellaborne_desktop fake_app fake_app_without_entry)
  set_tests_properties(host.${name} PROPERTIES LABELS "display" ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:xcb")
endforeach()

# The real program with the real application library; it listens on port 3511 of every interface and announces
# itself, so it runs only in the loopback-only namespace of tools/with-test-services.sh.
# Its announcement would show in the DNS-SD tests' browsing.
set_tests_properties(host.companion_smoke PROPERTIES
  LABELS "display;avahi"
  RESOURCE_LOCK "product-port-3511;avahi-daemon")

# The window and the engine in the test's own process.
target_link_libraries(tst_host_engine_window PRIVATE quellaborne_host)
target_compile_definitions(tst_host_engine_window PRIVATE
  FAKE_APP_LIBRARY="$<TARGET_FILE:fake_app>"
  FAKE_APP_WITHOUT_ENTRY_LIBRARY="$<TARGET_FILE:fake_app_without_entry>")
add_dependencies(tst_host_engine_window fake_app fake_app_without_entry)

target_link_libraries(tst_host_console_utils PRIVATE quellaborne_host)

target_compile_definitions(tst_host_library_search PRIVATE
  HOST_EXECUTABLE="$<TARGET_FILE:quellaborne_desktop>"
  HOST_DATA_DIR="${MORVANTIS_DATA_DIR}")
add_dependencies(tst_host_library_search quellaborne_desktop)
