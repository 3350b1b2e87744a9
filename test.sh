#!/usr/bin/env bash
# Installs everything the build and the tests need, builds, and runs every test:
# the whole suite, the checks of the .deb package, then the tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and
# a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=$(nproc)

log=$(mktemp)
unpacked=$(mktemp -d)
trap 'rm -rf "$log" "$unpacked"' EXIT
passed=0
skipped=0
last_ran=0
last_skipped=0
# Runs ctest and adds up the tests it ran, for the closing line of the whole run. ctest counts a
# skipped test as passed; it lists each one (and each disabled one) under "did not run".
run_ctest() {
  "$@" | tee "$log"
  local ran
  ran=$(sed -n -E 's/.*tests passed, [0-9]+ tests? failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
  last_ran=${ran:-0}
  last_skipped=$(grep -c -E '^[[:space:]]+[0-9]+ - .* \((Skipped|Disabled)\)$' "$log" || true)
  passed=$((passed + last_ran - last_skipped))
  skipped=$((skipped + last_skipped))
}

configure() {  # build-dir, extra cmake options...
  local dir=$1; shift
  cmake -S . -B "$dir" -DPOSTRAKE_WERROR=ON "$@" >/dev/null
}

echo "== build"
configure build
cmake --build build -j"$jobs"

echo "== tests"
run_ctest scripts/with-keyring.sh ctest --test-dir build --output-on-failure --no-tests=error \
  -j"$jobs" --timeout 300

echo "== credential store without a Secret Service"
# Inside the keyring wrapper this case skips: the keychain library keeps the first backend it
# finds. Here it runs once, and a skip counts as a failure.
run_ctest env -u POSTRAKE_KEYRING ctest --test-dir build --output-on-failure --no-tests=error \
  --timeout 300 -R '^KeychainStore\.NoServiceCountsAsNoEntry$'
if [ "$last_skipped" -ne 0 ]; then
  echo "KeychainStore.NoServiceCountsAsNoEntry was skipped" >&2
  exit 1
fi

echo "== package"
# The .deb from CPack, checked as a desktop would read it and started from where it unpacks,
# without installing it on this machine.
rm -f build/postrake_*.deb
cmake --build build --target package >/dev/null
deb=$(ls build/postrake_*.deb)
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/org.example.Postrake.desktop"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/org.example.Postrake.metainfo.xml"
for size in 16 24 32 48 64 128 256; do
  test -s "$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/org.example.Postrake.png"
done
test -s "$unpacked/usr/share/postrake/gmail_icon.png"
test -s "$unpacked/usr/share/postrake/gmail_icon.ico"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6
"$unpacked/usr/bin/postrake" --version
test -s "$unpacked/usr/share/man/man1/postrake-cli.1.gz"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$unpacked/usr/bin/postrake-cli" --version

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan -DPOSTRAKE_SANITIZE=ON -DPOSTRAKE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j"$jobs" --target unit_tests wire_tests tls_tests dovecot_tests gui_tests \
  cli_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" \
  --timeout 300 -L 'unit|wire|tls|dovecot|cli'
# The window's tests: leak detection off, since Qt, fontconfig and D-Bus keep process-lifetime
# allocations that LeakSanitizer reports; every other check of both sanitizers stays on.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest scripts/with-keyring.sh ctest --test-dir build-asan --output-on-failure \
  --no-tests=error -j"$jobs" --timeout 300 -L gui

echo "== ThreadSanitizer (threaded tests)"
# Every test that starts a thread carries the label threaded (tests/CMakeLists.txt); the ones
# listed in the full build are the ones that must run here, so a test program left unbuilt
# cannot drop out.
threaded=$(ctest --test-dir build -N -L threaded | sed -n -E 's/^Total Tests: ([0-9]+)$/\1/p')
configure build-tsan -DPOSTRAKE_TSAN=ON -DPOSTRAKE_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cmake --build build-tsan -j"$jobs" --target dovecot_tests gui_tests tls_tests cli_tests
# A test that starts the command-line program forks after its own threads started; the child
# only execs, which the tool allows once told so.
TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 suppressions=$PWD/tests/tsan.supp" \
  run_ctest scripts/with-keyring.sh ctest --test-dir build-tsan --output-on-failure \
  --no-tests=error -j"$jobs" --timeout 300 -L threaded
if [ "$last_ran" -ne "${threaded:-0}" ]; then
  echo "ThreadSanitizer ran $last_ran of the ${threaded:-0} threaded tests" >&2
  exit 1
fi

echo "== fuzzing (short runs)"
CC=clang CXX=clang++ configure build-fuzz -DPOSTRAKE_FUZZ=ON -DPOSTRAKE_BENCH=OFF
fuzz_targets=(reply_reader_fuzz folder_entry_fuzz settings_parse_fuzz utf7_decode_fuzz header_reading_fuzz gmail_query_fuzz)
cmake --build build-fuzz -j"$jobs" --target "${fuzz_targets[@]}"
for target in "${fuzz_targets[@]}"; do
  corpus=$(mktemp -d)
  build-fuzz/tests/fuzz/$target -max_total_time=20 -rss_limit_mb=2048 -print_final_stats=0 \
    "$corpus" tests/fuzz/corpus 2>&1 | tail -n 1
  rm -rf "$corpus"
done
echo "== all tests passed"
echo "tests: $passed passed, $skipped skipped, 0 failed"
