#!/bin/sh
# with-private-bus.sh <command> [<argument>...]
#
# Runs the command under a session bus of its own: starts a dbus-daemon of
# the session type (private-session.conf), points DBUS_SESSION_BUS_ADDRESS
# at it whatever the caller's environment said, runs the command, stops the
# daemon and exits with the command's code. ORVEL_TEST_BUS_ADDRESS holds
# the same address, for tests that refuse to run on any other bus. The
# daemon ends with this script even when the script is killed, and its
# socket lives in a fresh temporary folder that is removed afterwards.
set -u

here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/orvel-bus.XXXXXX") || exit 1
daemon=

cleanup() {
    if [ -n "$daemon" ]; then
        kill "$daemon" 2>/dev/null
        wait "$daemon" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mkfifo "$dir/address" || exit 1
# The kernel ends the daemon when this shell dies, however it dies.
setpriv --pdeathsig KILL \
    dbus-daemon --config-file="$here/private-session.conf" --address="unix:dir=$dir" \
    --nofork --nosyslog --print-address=3 3>"$dir/address" 2>"$dir/daemon.log" &
daemon=$!
address=
read -r address <"$dir/address"
if [ -z "$address" ]; then
    echo "with-private-bus.sh: dbus-daemon did not start:" >&2
    cat "$dir/daemon.log" >&2
    exit 1
fi

DBUS_SESSION_BUS_ADDRESS=$address
# Names the bus this script started, so a test can tell it from the user's.
ORVEL_TEST_BUS_ADDRESS=$address
export DBUS_SESSION_BUS_ADDRESS ORVEL_TEST_BUS_ADDRESS
unset DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE

"$@"
