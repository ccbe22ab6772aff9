#!/bin/sh
# Runs a program against a private GNOME Keyring on the current session bus (start this script
# under dbus-run-session). The keyring lives in a temp folder, is created unlocked with a test
# password given on stdin, and is stopped and removed afterwards, whatever the program does.
#
#   dbus-run-session -- run-with-keyring.sh [--locked | --absent] PROGRAM [ARGS...]
#
# --locked: the program locks the keyring itself (QB_TEST_KEYRING=locked); its unlock prompt
# cannot be shown (no display), so every unlock is refused at once, as when a user cancels it.
# --absent: no keyring is started (run it on a bus that starts none on demand either).
# The program finds the keyring files through QB_TEST_KEYRING_DIR.
set -eu

mode=unlocked
case "${1:-}" in
--locked) mode=locked; shift ;;
--absent) mode=absent; shift ;;
esac
export QB_TEST_KEYRING="$mode"
if [ "$mode" = absent ]; then
    exec "$@"
fi

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "run-with-keyring.sh: no session bus; start it under dbus-run-session" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-keyring.XXXXXX")
daemon=""
cleanup() {
    if [ -n "$daemon" ]; then
        kill "$daemon" 2>/dev/null || true
        wait "$daemon" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Only the daemon sees these; the program keeps its own home.
mkdir -p "$work/home/.local/share" "$work/run"
chmod 700 "$work/run"
printf '%s' "quillbox-test-keyring" |
    HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/run" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/daemon.log" 2>&1 &
daemon=$!

export QB_TEST_KEYRING_DIR="$work/home/.local/share/keyrings"
status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
    echo "--- gnome-keyring-daemon log ---" >&2
    cat "$work/daemon.log" >&2 || true
fi
exit "$status"
