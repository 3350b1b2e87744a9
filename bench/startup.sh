#!/usr/bin/env bash
# Start-up of Postrake: wall time from launching the process to the first paint of its login
# window, and the resident memory of the idle window a second later. A first start each time
# (empty settings folder, so no credential-store access and no automatic login).
# Usage: bench/startup.sh [path/to/postrake] [runs]
# Runs under the X server in DISPLAY, or under a private Xvfb when DISPLAY is unset.
set -euo pipefail
bin=${1:-build/postrake}
runs=${2:-10}
[ -x "$bin" ] || { echo "no program at $bin" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
fi
export QT_QPA_PLATFORM=xcb

times=()
rss=()
for i in $(seq "$runs"); do
  export APPDATA="$work/appdata-$i"
  out="$work/out-$i"
  start=$(date +%s%N)
  POSTRAKE_MARK_SHOWN=1 "$bin" >"$out" 2>/dev/null &
  pid=$!
  for _ in $(seq 2000); do grep -q '^shown ' "$out" && break; sleep 0.01; done
  shown=$(awk '/^shown /{print $2}' "$out")
  [ -n "$shown" ] || { echo "run $i: the window was never painted" >&2; kill "$pid"; exit 1; }
  times+=($(( (shown - start) / 1000000 )))
  sleep 1
  rss+=($(awk '/^VmRSS:/{print $2}' "/proc/$pid/status"))
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
sorted_times=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
echo "start to first paint (ms), $runs runs: median $(median "${times[@]}"), all: $sorted_times"
echo "idle resident memory (MB): median $(( $(median "${rss[@]}") / 1024 ))"
