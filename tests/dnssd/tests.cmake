# The announcement tests need the avahi-daemon that tools/with-test-services.sh starts in a loopback-only
# network namespace; elsewhere they skip.
# They restart the daemon and expect to see only their own announcements.
set_tests_properties(dnssd.mdns_service PROPERTIES LABELS "avahi" RESOURCE_LOCK avahi-daemon)
# The system bus address is read once per process, so the daemon-less case has a process of its own.
set_tests_properties(dnssd.mdns_without_daemon PROPERTIES
  ENVIRONMENT_MODIFICATION "DBUS_SYSTEM_BUS_ADDRESS=set:unix:path=/nonexistent/morvantis-test-bus")
