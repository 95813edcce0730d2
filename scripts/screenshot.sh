#!/bin/sh
# Refreshes docs/window.png, the README's picture of the window: the real
# window, offscreen, logging from the simulated device. Settings go to a
# scratch home, so yours are not touched.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j4 --target datalogger-windowshot
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config" XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=offscreen \
    build/tools/datalogger-windowshot docs/window.png
echo "docs/window.png written"
