#!/usr/bin/env bash
# Takes the README's pictures: builds postrake-demo, runs it under Xvfb and saves every screen at
# work on the demo mailbox (folders counted, senders ranked, a size scan, a move to the trash
# under way, a page of messages) and the About window, in every language, into
# docs/screenshots/ as <screen>.<lang>.png. Run it again whenever a screen changes.
# BUILD_DIR=... picks another build folder (default: build); LANGS=en (or en,pl, ...) takes
# only those languages (default: tr,en,pl). Run it as your own user: the demo refuses root.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
langs=${LANGS:-tr,en,pl}
out=docs/screenshots
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" >/dev/null
fi
cmake --build "$build_dir" -j"$(nproc)" --target postrake-demo
mkdir -p "$out"
# A fixed screen and no desktop: the window is grabbed by itself, 980x680 at one pixel per point.
xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" \
  env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 \
  "$build_dir/postrake-demo" --screenshots "$out" --screenshot-languages "$langs"
ls -l "$out"
