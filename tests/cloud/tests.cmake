# The phone simulator runs as a process of its own in its test.
if(TARGET phone-sim AND TARGET tst_cloud_phone_sim)
  add_dependencies(tst_cloud_phone_sim phone-sim)
  set_property(TEST cloud.phone_sim APPEND PROPERTY ENVIRONMENT "PHONE_SIM=$<TARGET_FILE:phone-sim>")
endif()
