#!/usr/bin/env bash
# Takes the README's pictures: builds postrake-demo, runs it under Xvfb and saves every screen
# (in English) and the About window into docs/screenshots/. Run it again whenever a screen
# changes; BUILD_DIR=... picks another build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
out=docs/screenshots
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" >/dev/null
fi
cmake --build "$build_dir" -j"$(nproc)" --target postrake-demo
mkdir -p "$out"
# A fixed screen and no desktop: the window is grabbed by itself, 980x680 at one pixel per point.
xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" \
  env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1 \
  "$build_dir/postrake-demo" --screenshots "$out"
ls -l "$out"
