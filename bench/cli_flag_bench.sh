#!/usr/bin/env bash
# cli_flag_bench.sh [BUILD_DIR] [SIZES...]: the bulk verbs of orvel-store
# against "notmuch tag" on the same mail in the same run. For each size
# (default 1000 50000) it writes that many messages once as a maildir (for
# notmuch) and as an mbox (for orvel-store), builds both stores in a
# temporary folder (never the user's notmuch database or store), then times
# flagging every message, one process and one query each, and clearing the
# flag again. Prints seconds and the ratio notmuch / orvel-store (above 1:
# orvel-store is faster).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
shift || true
sizes=("$@")
[ "${#sizes[@]}" -gt 0 ] || sizes=(1000 50000)
store_tool="$build_dir/tools/orvel-store"
command -v notmuch >/dev/null || { echo "cli_flag_bench: notmuch is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvel-cli-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Nothing of the user's: a home, configuration and data of the bench's own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export XDG_DATA_DIRS=/nonexistent DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
export NOTMUCH_CONFIG="$work/notmuch-config"
mkdir -p "$HOME"

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

printf '%-8s %-28s %10s %10s %8s\n' messages operation orvel-store notmuch ratio
for n in "${sizes[@]}"; do
    dir="$work/$n"
    mkdir -p "$dir/mail/cur" "$dir/mail/new" "$dir/mail/tmp"
    python3 - "$dir" "$n" <<'PY'
import sys
d, n = sys.argv[1], int(sys.argv[2])
with open(d + "/all.mbox", "w") as mbox:
    for i in range(n):
        m = ("From: sender%d@example.org\nTo: you@example.org\nSubject: message %d\n"
             "Message-ID: <bench-%d@example.org>\nDate: Mon, 01 Jan 2024 09:00:00 +0000\n\nBody of message %d.\n") % (i % 97, i, i, i)
        open("%s/mail/cur/%d.bench:2," % (d, i), "w").write(m)
        mbox.write("From sender@example.org Mon Jan  1 09:00:00 2024\n" + m + "\n")
PY
    cat >"$NOTMUCH_CONFIG" <<CFG
[database]
path=$dir/mail
[new]
tags=inbox;
[maildir]
synchronize_flags=false
CFG
    notmuch new --quiet
    store="$dir/store/store.sqlite"
    mkdir -p "$dir/store"
    inbox=$("$store_tool" --store "$store" mail-folders | awk -F '\t' '$2 == "inbox" { print $1 }')
    "$store_tool" --store "$store" import-mbox "$dir/all.mbox" --collection "$inbox" >/dev/null

    o=$(seconds "$store_tool" --store "$store" mark-important --folder "$inbox")
    m=$(seconds notmuch tag +flagged -- '*')
    printf '%-8s %-28s %10.3f %10.3f %8.2f\n' "$n" "flag all" "$o" "$m" "$(awk -v a="$m" -v b="$o" 'BEGIN { print a / b }')"
    o=$(seconds "$store_tool" --store "$store" mark-unimportant --flag '\FLAGGED')
    m=$(seconds notmuch tag -flagged -- tag:flagged)
    printf '%-8s %-28s %10.3f %10.3f %8.2f\n' "$n" "unflag by query" "$o" "$m" "$(awk -v a="$m" -v b="$o" 'BEGIN { print a / b }')"
    o=$(seconds "$store_tool" --store "$store" set-flags "1-$n" '$TODO')
    m=$(seconds notmuch tag +todo -- '*')
    printf '%-8s %-28s %10.3f %10.3f %8.2f\n' "$n" "set-flags on an id range" "$o" "$m" "$(awk -v a="$m" -v b="$o" 'BEGIN { print a / b }')"
    rm -rf "$dir"
done
