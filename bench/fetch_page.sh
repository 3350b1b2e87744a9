#!/usr/bin/env bash
# Times the newest page of the inbox (2000 of N messages, as the manual-delete screen asks
# for it) across a loopback proxy that adds about 50 ms of round trip, and prints it beside
# its floor: the round trips of a page times the proxy's round trip, plus the same run with no
# delay. A page costs EXAMINE, UID SEARCH, then its 20 header fetches, all in flight at once
# (up to 32 are): 2 + 1 = 3. Each time is the median of RUNS.
#   bench/fetch_page.sh [BUILD_DIR] [MESSAGES] [RUNS]   (default: build 4500 5)
# FETCH_PAGE=path runs another build's fetch_page (say, one from before a change) instead.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
messages=${2:-4500}
runs=${3:-5}
one_way_ms=25
round_trips=$((2 + (20 + 31) / 32))
fetch_page=${FETCH_PAGE:-$build/bench/fetch_page}

cmake --build "$build" --target bench_dovecot fetch_page delay_proxy >/dev/null
# shellcheck source=bench/bench_lib.sh
. bench/bench_lib.sh

start_dovecot 0 "$messages"
start_proxy "$one_way_ms"

# Median of the runs against PORT; every run must list a full page.
median_of() {
  local port=$1 seconds rows times=()
  for _ in $(seq "$runs"); do
    read -r seconds rows < <("$fetch_page" localhost "$port" "$CA_FILE" "$IMAP_USER" \
      "$work/password" INBOX)
    local want=$((messages < 2000 ? messages : 2000))
    [ "$rows" = "$want" ] || { echo "listed $rows of $want" >&2; exit 1; }
    times+=("$seconds")
  done
  printf '%s\n' "${times[@]}" | median
}

direct=$(median_of "$PORT")
delayed=$(median_of "$proxy_port")
floor=$(echo "$round_trips * 2 * $one_way_ms / 1000 + $direct" | bc -l)
printf '%-8s %-6s %-10s %-10s %-10s %-6s\n' messages rows delayed_s floor_s direct_s ratio
printf '%-8s %-6s %-10.3f %-10.3f %-10.3f %-6.2f\n' "$messages" "$((messages < 2000 ? messages : 2000))" \
  "$delayed" "$floor" "$direct" "$(echo "$delayed / $floor" | bc -l)"
