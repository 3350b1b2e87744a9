#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Postrake.
# Extra arguments go to the program, e.g. ./run.sh --imap-host 127.0.0.1 --imap-port 9993 --ca-file ca.pem
# ./run.sh --demo starts it instead signed in to a made-up mailbox on a private Dovecot on this
# machine (postrake-demo; ./run.sh --demo --help for its options).
set -euo pipefail
cd "$(dirname "$0")"
mode=run
program=postrake
if [ "${1:-}" = --demo ]; then
  shift
  mode=demo
  program=postrake-demo
  # Checked before anything is installed or built: postrake-demo refuses root too.
  if [ "$(id -u)" -eq 0 ]; then
    echo "run.sh: the demo does not run as root; start it as your own user (sudo is used" \
      "for the packages only)" >&2
    exit 1
  fi
fi
scripts/install-deps.sh "$mode"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPOSTRAKE_TESTS=OFF -DPOSTRAKE_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target "$program"
exec "build-release/$program" "$@"
