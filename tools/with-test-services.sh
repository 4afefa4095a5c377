#!/usr/bin/env bash
# Runs a command with the services that the tests use:
#  - an X server (Xvfb, unix socket only) with a small tray host, unless DISPLAY is already set;
#  - a private system D-Bus and an avahi-daemon inside a network namespace of our own that has only its
#    loopback interface, so that no DNS-SD packet can leave this machine.
# The command runs inside that namespace, with DISPLAY and DBUS_SYSTEM_BUS_ADDRESS pointing at the services.
# A test restarts the daemon by writing a line "stop", later "start", to the pipe named in
# MORVANTIS_TEST_AVAHI_CONTROL. Without the rights to make a namespace (root or password-less sudo) the command
# runs without Avahi, and the tests that need it skip (fail when CI is set). Everything started here is stopped
# when the command ends.
set -euo pipefail

# Already inside (a nested call): nothing more to start.
if [ -n "${MORVANTIS_TEST_NETNS:-}" ] && [ -n "${DBUS_SYSTEM_BUS_ADDRESS:-}" ]; then
  exec "$@"
fi

readonly startup_wait_tenths=150   # 15 s for each service to come up
state=$(mktemp -d /tmp/morvantis-services.XXXXXX)
netns="${MORVANTIS_NETNS_NAME:-morvantis-test-$$}"  # a fixed name may be given
netns_made=""
pids=()

say() { echo "with-test-services: $*" >&2; }

# A prefix, not a function, so that a command started in the background is our direct child and its pid is
# the one to stop.
can_be_root=1
if [ "$(id -u)" -eq 0 ]; then
  root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  root=(sudo -n -E)
else
  root=(false)
  can_be_root=""
fi

cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$netns_made" ]; then "${root[@]}" ip netns delete "$netns" 2>/dev/null || true; fi
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {
  local i
  for ((i = 0; i < startup_wait_tenths; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

start_x_server() {
  command -v Xvfb >/dev/null || { say "Xvfb is missing: display tests cannot run"; return 0; }
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$state/display" >"$state/xvfb.log" 2>&1 &
  pids+=($!)
  if ! wait_for test -s "$state/display"; then
    say "Xvfb did not start: display tests cannot run"; cat "$state/xvfb.log" >&2; return 0
  fi
  export DISPLAY=":$(head -n 1 "$state/display")"
  if command -v wmsystemtray >/dev/null; then
    wmsystemtray >"$state/wmsystemtray.log" 2>&1 &
    pids+=($!)
    # It holds the tray selection through its "selwindow".
    if command -v xwininfo >/dev/null; then
      wait_for sh -c 'xwininfo -root -tree | grep -q selwindow' || say "the tray host did not come up"
    fi
  fi
}

write_dbus_config() {
  cat >"$state/dbus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$state/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
}

# Loopback only, IPv4 only, no wide-area lookups, nothing published but what the tests register.
write_avahi_config() {
  cat >"$state/avahi-daemon.conf" <<EOF
[server]
host-name=morvantis-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
disallow-other-stacks=no
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=no
publish-a-on-ipv6=no
[reflector]
enable-reflector=no
EOF
}

in_netns=()  # set once the namespace and the bus exist

# The daemon keeps its pid file and socket in /run/avahi-daemon: a private /run keeps them apart from any daemon
# of the machine or of another run.
avahi_daemon=""  # its pid, known to the keeper's shell only
start_avahi_daemon() {
  [ -z "$avahi_daemon" ] || return 0
  "${in_netns[@]}" sh -c 'mount -t tmpfs tmpfs /run && exec avahi-daemon -f "$1" --no-drop-root --no-chroot --no-rlimits' \
    avahi "$state/avahi-daemon.conf" >>"$state/avahi.log" 2>&1 &
  avahi_daemon=$!
}
stop_avahi_daemon() {
  [ -n "$avahi_daemon" ] || return 0
  kill "$avahi_daemon" 2>/dev/null || true
  wait "$avahi_daemon" 2>/dev/null || true
  avahi_daemon=""
}

# Runs the daemon in a shell of its own and stops or starts it on request, one request a line on the pipe.
avahi_keeper() {
  local request
  trap 'stop_avahi_daemon; exit 0' TERM
  start_avahi_daemon
  # Opened for reading and writing, the pipe never reports its end.
  while read -r request; do
    case "$request" in
      stop) stop_avahi_daemon ;;
      start) start_avahi_daemon ;;
      *) say "unknown avahi-daemon request: $request" ;;
    esac
  done <>"$state/avahi-control"
}

start_avahi() {
  local tool
  [ -n "$can_be_root" ] || { say "no root rights for a network namespace: DNS-SD tests cannot run"; return 1; }
  for tool in ip dbus-daemon avahi-daemon avahi-browse; do
    command -v "$tool" >/dev/null || { say "$tool is missing: DNS-SD tests cannot run"; return 1; }
  done
  # A namespace of this name can only be a leftover of an earlier run: make it anew.
  if ! "${root[@]}" ip netns add "$netns" 2>/dev/null; then
    "${root[@]}" ip netns delete "$netns" 2>/dev/null || true
    "${root[@]}" ip netns add "$netns" || { say "cannot make a network namespace: DNS-SD tests cannot run"; return 1; }
  fi
  netns_made=1
  "${root[@]}" ip -n "$netns" link set lo up

  bus_address="unix:path=$state/system_bus_socket"
  write_dbus_config
  write_avahi_config
  "${root[@]}" ip netns exec "$netns" dbus-daemon --config-file="$state/dbus.conf" --nofork --nopidfile \
    >"$state/dbus.log" 2>&1 &
  pids+=($!)
  wait_for test -S "$state/system_bus_socket" || { say "D-Bus did not start"; cat "$state/dbus.log" >&2; return 1; }

  in_netns=("${root[@]}" ip netns exec "$netns" env DBUS_SYSTEM_BUS_ADDRESS="$bus_address")
  mkfifo "$state/avahi-control"
  avahi_keeper &
  pids+=($!)
  if ! wait_for "${in_netns[@]}" avahi-browse --terminate --parsable _morvantis-probe._tcp; then
    say "avahi-daemon did not start: DNS-SD tests cannot run"; cat "$state/avahi.log" >&2; return 1
  fi
}

if [ -z "${DISPLAY:-}" ]; then start_x_server; fi

bus_address=""
if start_avahi; then
  run_env=(DBUS_SYSTEM_BUS_ADDRESS="$bus_address" MORVANTIS_TEST_NETNS="$netns"
    MORVANTIS_TEST_AVAHI_CONTROL="$state/avahi-control")
  [ -n "${DISPLAY:-}" ] && run_env+=(DISPLAY="$DISPLAY")
  set +e
  if [ "$(id -u)" -eq 0 ]; then
    ip netns exec "$netns" env "${run_env[@]}" "$@"
  else
    "${root[@]}" ip netns exec "$netns" setpriv --reuid="$(id -u)" --regid="$(id -g)" --init-groups \
      env "${run_env[@]}" "$@"
  fi
  status=$?
  set -e
else
  set +e
  "$@"
  status=$?
  set -e
fi
exit "$status"
