#!/usr/bin/env bash
# tour.sh [BUILD_DIR]: a guided run of orvel-store over every subsystem, on
# the default store (ORVEL_INSTANCE, XDG_DATA_HOME as usual): the local mail
# folders, an import of the sample mailbox shipped in examples/tour, marking,
# the trash, duplicate removal, the outbox, and sending through the mail
# dispatcher to an SMTP server the tour starts on 127.0.0.1 and stops again.
# The dispatcher runs on a session bus of the tour's own, never the user's.
# Exits non-zero at the first step that fails.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)

if [ -z "${ORVEL_TOUR_PRIVATE_BUS:-}" ]; then
    export ORVEL_TOUR_PRIVATE_BUS=1
    exec "$source_dir/tests/dbus/with-private-bus.sh" bash "$0" "$build_dir"
fi

store="$build_dir/tools/orvel-store"
export ORVEL_AGENT_PATH="$build_dir/libexec"
export ORVEL_LOCALEDIR="${ORVEL_LOCALEDIR:-$build_dir/locale}"
python=/usr/bin/python3
[ -x "$python" ] || python=python3

step() {
    printf '\n== %s\n' "$*"
}
run() {
    printf '$ orvel-store %s\n' "$*"
    "$store" "$@"
}
# The id in the first column of the line of orvel-store mail-folders for a kind.
folder() {
    "$store" mail-folders | awk -F '\t' -v kind="$1" '$2 == kind { print $1 }'
}

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-tour.XXXXXX")
server_pid=
transport=
cleanup() {
    if [ -n "$transport" ]; then
        "$store" remove-transport "$transport" >/dev/null || true
    fi
    if [ -n "$server_pid" ]; then
        exec {server_in}>&- 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

step "The local mail folders (created on the first run)"
run mail-folders
inbox=$(folder inbox)
outbox=$(folder outbox)
sent=$(folder sent-mail)
trash=$(folder trash)

step "Import the sample mailbox (10 messages, one of them twice, one with an attachment)"
run import-mbox "$source_dir/examples/tour/sample.mbox" --collection "$inbox"
run items "$inbox"

step "Mark: the first three read, every unread one important, then one not important again"
first=$("$store" items "$inbox" | head -n 1 | cut -f 1)
run mark-read "$first-$((first + 2))"
run mark-important --folder "$inbox" --not-flag '\SEEN'
run mark-unimportant "$((first + 3))"
run items "$inbox"

step "Move the invoice to the trash, then empty the trash"
invoice=$("$store" items "$inbox" | awk -F '\t' '$4 == "Your invoice" { print $1 }')
run trash $invoice
run stats "$trash"
run empty-trash

step "Remove the duplicate (the minutes were stored twice)"
run remove-duplicates --folder "$inbox"
run stats "$inbox"

step "Start a local SMTP server on 127.0.0.1"
mkfifo "$work/server-in"
"$python" "$source_dir/tests/framework/transport/smtpserver.py" <"$work/server-in" >"$work/server-out" &
server_pid=$!
exec {server_in}>"$work/server-in"
for _ in $(seq 100); do
    grep -q '^PORT ' "$work/server-out" 2>/dev/null && break
    sleep 0.1
done
port=$(sed -n 's/^PORT //p' "$work/server-out")
[ -n "$port" ] || { echo "tour: the SMTP server did not start" >&2; exit 1; }
echo "listening on 127.0.0.1:$port"
transport=$("$store" add-transport "Tour server" --host 127.0.0.1 --port "$port")
run transports

step "Queue a message and send it through the mail dispatcher"
run queue "$source_dir/examples/tour/outgoing.eml" --transport "$transport" --later
run items "$outbox"
run dispatch --timeout 60
run items "$sent"

step "What the SMTP server received"
received=$(grep -c '^MESSAGE ' "$work/server-out" || true)
"$python" - "$work/server-out" <<'EOF'
import base64, json, sys
for line in open(sys.argv[1]):
    if line.startswith("MESSAGE "):
        m = json.loads(line[8:])
        subject = [l for l in base64.b64decode(m["data"]).decode().splitlines() if l.startswith("Subject:")]
        print("from %s to %s: %s" % (m["from"], ", ".join(m["to"]), subject[0] if subject else "(no subject)"))
EOF
[ "$received" -ge 1 ] || { echo "tour: the server received nothing" >&2; exit 1; }

step "Done"
echo "The store is at ${XDG_DATA_HOME:-$HOME/.local/share}/orvel/${ORVEL_INSTANCE:-default}/store.sqlite;"
echo "Run the tour again: the import then stores only what the inbox does not hold yet."
