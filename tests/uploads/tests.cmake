# The end-to-end upload test runs the phone simulator and the upload server as processes of their own, the
# server on the product's port.
if(TARGET tst_uploads_upload_end_to_end)
  add_dependencies(tst_uploads_upload_end_to_end phone-sim bench_upload_server)
  set_property(TEST uploads.upload_end_to_end APPEND PROPERTY ENVIRONMENT
    "PHONE_SIM=$<TARGET_FILE:phone-sim>" "UPLOAD_SERVER=$<TARGET_FILE:bench_upload_server>")
  set_property(TEST uploads.upload_end_to_end PROPERTY RESOURCE_LOCK product-port-3511)
endif()

# The crash test kills and restarts the upload server, a process of its own on a free port.
if(TARGET tst_uploads_upload_crash)
  add_dependencies(tst_uploads_upload_crash bench_upload_server)
  set_property(TEST uploads.upload_crash APPEND PROPERTY ENVIRONMENT "UPLOAD_SERVER=$<TARGET_FILE:bench_upload_server>")
endif()

# The attacks on the connection places run as a process of their own against the upload server's process.
if(TARGET tst_uploads_lan_attack)
  add_dependencies(tst_uploads_lan_attack lan_attack bench_upload_server)
  set_property(TEST uploads.lan_attack APPEND PROPERTY ENVIRONMENT "LAN_ATTACK=$<TARGET_FILE:lan_attack>")
endif()
