#!/usr/bin/env bash
# Regenerates fuzz/seeds/ from the project's own formats.
#   fuzz/make-seeds.sh [BUILD_DIR]   (any configured build; default build-fuzz)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${1:-$(dirname "$here")/build-fuzz}"
if ! grep -q '^DATALOGGER_FUZZ:BOOL=ON' "$build_dir/CMakeCache.txt" 2>/dev/null; then
    "$here/run.sh" --build-dir "$build_dir" --build-only
fi
cmake --build "$build_dir" --target fuzz_make_seeds
rm -rf "$here/seeds"
"$build_dir/fuzz/fuzz_make_seeds" "$here/seeds"
# An ASC trace as can-utils writes it, from the candump seed.
if command -v log2asc >/dev/null; then
    log2asc -I "$here/seeds/fuzz_trace_candump/capture" -O "$here/seeds/fuzz_trace_asc/log2asc" can1 can2
fi
# A BLF file as python-can writes it: plain containers, remote and error frames.
if /usr/bin/python3 -c "import can" 2>/dev/null; then
    /usr/bin/python3 "$here/../tests/unit/logfiles/pycan_frames.py" write blf "$here/seeds/fuzz_blf/python-can" 3 40 0 300 >/dev/null
fi
find "$here/seeds" -type f | xargs cat | wc -c | sed 's/$/ bytes of seeds/'
