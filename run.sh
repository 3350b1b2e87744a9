#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Postrake.
# Extra arguments go to the program, e.g. ./run.sh --imap-host 127.0.0.1 --imap-port 9993 --ca-file ca.pem
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPOSTRAKE_TESTS=OFF -DPOSTRAKE_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target postrake
exec build-release/postrake "$@"
