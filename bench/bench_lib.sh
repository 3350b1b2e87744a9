# Shared by the benchmark scripts: a work folder cleaned up on exit, a seeded Dovecot from
# bench_dovecot, the delay proxy in front of it, and the median of a list of times.
# Source it after setting build; it defines work, dovecot_pid and proxy_pid.

work=$(mktemp -d)
cleanup() {
  [ -n "${proxy_pid:-}" ] && kill "$proxy_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  [ -n "${dovecot_pid:-}" ] && wait "$dovecot_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts bench_dovecot with the given arguments (after the work folder), keeps its command pipe
# open on descriptor 3, waits until it is ready and reads its settings (PORT, CA_FILE,
# IMAP_USER; the password stays in $work/password).
start_dovecot() {
  rm -f "$work/in"
  mkfifo "$work/in"
  "$build/bench/bench_dovecot" "$work" "$@" <"$work/in" >"$work/out" &
  dovecot_pid=$!
  exec 3>"$work/in"
  until grep -q ready "$work/out" 2>/dev/null; do sleep 0.2; done
  # shellcheck disable=SC1091
  . "$work/env"
}

# Puts the seeded mailbox back and sets PORT to where the server came back (it may move). The
# server's output file stays open for appending, so its answers are counted, never removed;
# whoever starts another Dovecot sets restores back to 0.
restores=0
restore_dovecot() {
  restores=$((restores + 1))
  echo restore >&3
  until [ "$(grep -c restored "$work/out")" -ge "$restores" ]; do sleep 0.2; done
  PORT=$(awk '/restored/ {port = $2} END {print port}' "$work/out")
}

# Ends the Dovecot that start_dovecot started.
stop_dovecot() {
  exec 3>&-
  wait "$dovecot_pid" || true
  dovecot_pid=
}

# Starts the proxy towards $PORT with the given one-way delay in ms (and, when given, cutting
# each connection every that many round trips), in place of any proxy started before; sets
# proxy_port. The proxy does not hold the server's command pipe, so closing it ends the server.
start_proxy() {
  [ -n "${proxy_pid:-}" ] && { kill "$proxy_pid"; wait "$proxy_pid" 2>/dev/null || true; }
  "$build/bench/delay_proxy" 0 "$PORT" "$@" >"$work/proxy" 3>&- &
  proxy_pid=$!
  until grep -q ready "$work/proxy" 2>/dev/null; do sleep 0.1; done
  proxy_port=$(awk '/ready/ {print $2}' "$work/proxy")
}

# The median of the times given one per line.
median() {
  sort -g | awk '{t[NR] = $1} END {print t[int((NR + 1) / 2)]}'
}
