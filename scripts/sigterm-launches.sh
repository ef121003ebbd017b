#!/usr/bin/env bash
# Starts the program again and again in a fresh home and sends it SIGTERM at a random moment of
# its first seconds; every run must exit with status 0 and leave a readable library and logs.
#
#   scripts/sigterm-launches.sh [runs] [binary] [max-delay-ms]
#   defaults: 200 runs, build-test/app/quillery, 3000 ms
#
# The starter (`quillery`) blocks the signal before it starts the program, which lets it through
# once its handler is in place: a signal sent while the program's libraries still load waits.
set -u
runs=${1:-200}
binary=${2:-build-test/app/quillery}
maxDelay=${3:-3000}
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 2; }

failures=0
for ((i = 1; i <= runs; i++)); do
    unset status
    home=$(mktemp -d /tmp/quillery-sigterm.XXXXXX)
    mkdir -p "$home/.runtime" && chmod 700 "$home/.runtime"
    delay=$((RANDOM * 32768 + RANDOM))
    delay=$((delay % (maxDelay + 1)))
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        XDG_CACHE_HOME=$home/.cache XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$home/.runtime \
        QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quillery-test-bus \
        ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1} \
        "$binary" >"$home/out.txt" 2>&1 &
    pid=$!
    # A signal before the shell has started the starter would be the shell's.
    for ((w = 0; w < 3000; w++)); do
        case $(readlink "/proc/$pid/exe" 2>/dev/null) in */quillery | */quillery-main | "") break ;; esac
        sleep 0.001
    done
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -TERM "$pid" 2>/dev/null
    # Give a slow (sanitized, loaded) machine time to save and end.
    for ((w = 0; w < 1200; w++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        status=hung
    fi
    wait "$pid"
    status=${status:-$?}

    problem=""
    [ "$status" = 0 ] || problem="exit status $status"
    if [ -z "$problem" ]; then
        problem=$(python3 - "$home" <<'PY'
import glob, os, plistlib, sys
home = sys.argv[1]
problems = []
for log in glob.glob(os.path.join(home, ".local/state/Quillery/Logs/*.log")):
    try:
        with open(log, "rb") as f:
            if not isinstance(plistlib.load(f), list):
                problems.append(f"{log}: not a list")
    except Exception as e:
        problems.append(f"{log}: {e}")
library = os.path.join(home, ".local/share/Quillery/main.quillerylibrary")
if os.path.isdir(library):
    try:
        with open(os.path.join(library, "version.plist"), "rb") as f:
            plistlib.load(f)
    except Exception as e:
        problems.append(f"version.plist: {e}")
    if not os.path.isdir(os.path.join(library, "Database/Snippets")):
        problems.append("no Database/Snippets")
print("; ".join(problems))
PY
)
    fi
    if [ -n "$problem" ]; then
        failures=$((failures + 1))
        echo "run $i (SIGTERM after ${delay} ms): $problem; home kept at $home"
        tail -n 20 "$home/out.txt"
    else
        rm -rf "$home"
    fi
done
echo "$runs runs, $failures failed"
[ "$failures" = 0 ]
