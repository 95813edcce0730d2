#!/usr/bin/env bash
# Runs the fuzz targets, each for TIME seconds, on its seed corpus and its
# regression inputs, and prints what each run reached.
#
#   fuzz/run.sh [options] TIME [TARGET...]      (all targets when none given)
#     --build-dir DIR   fuzz build folder (default: build-fuzz in the source tree)
#     --no-build        use the targets as they are (ctest does this)
#     --build-only      configure and build the targets, run nothing
#     --jobs N          run N targets at the same time (default 1)
#   FUZZ_EXTRA_ARGS="-max_len=65536 ..." adds libFuzzer options to every run.
#
# Crash reproducers land in DIR/fuzz-artifacts/TARGET/, the growing corpus in
# DIR/fuzz-corpus/TARGET/, the full libFuzzer output in DIR/fuzz-logs/.
# Replay one input:  DIR/fuzz/TARGET INPUT_FILE
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(dirname "$here")"
build_dir="${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}"
build=1
run=1
jobs=1

while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build_dir="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        --build-only) run=0; shift ;;
        --jobs) jobs="$2"; shift 2 ;;
        -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
        *) break ;;
    esac
done

if [ "$run" = 1 ]; then
    if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
        echo "usage: $0 [--build-dir DIR] [--no-build] [--jobs N] TIME [TARGET...]" >&2
        exit 2
    fi
    seconds="$1"
    shift
fi

sanitize_flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

if [ "$build" = 1 ]; then
    if ! command -v clang++ >/dev/null; then
        echo "fuzzing needs clang++ (packages clang libclang-rt-14-dev libfuzzer-14-dev)" >&2
        exit 1
    fi
    generator=()
    if command -v ninja >/dev/null && [ ! -f "$build_dir/CMakeCache.txt" ]; then
        generator=(-G Ninja)
    fi
    cmake -S "$source_dir" -B "$build_dir" "${generator[@]}" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$sanitize_flags" \
        -DDATALOGGER_FUZZ=ON -DDATALOGGER_BENCHMARKS=OFF >/dev/null
    cmake --build "$build_dir" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target fuzz-targets
fi
[ "$run" = 1 ] || exit 0

bin_dir="$build_dir/fuzz"
if [ $# -eq 0 ]; then
    for exe in "$bin_dir"/fuzz_*; do
        name="$(basename "$exe")"
        [ -x "$exe" ] && [ -f "$exe" ] && [ "$name" != fuzz_make_seeds ] && set -- "$@" "$name"
    done
fi
if [ $# -eq 0 ]; then
    echo "no fuzz targets in $bin_dir (build with DATALOGGER_FUZZ=ON and clang)" >&2
    exit 1
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build_dir/fuzz-logs"

# One run; its exit status is the fuzzer's.
fuzz_one() {
    local target="$1"
    local exe="$bin_dir/$target"
    local log="$build_dir/fuzz-logs/$target.log"
    local corpus="$build_dir/fuzz-corpus/$target"
    local artifacts="$build_dir/fuzz-artifacts/$target"
    if [ ! -x "$exe" ]; then
        echo "$target: not built" > "$log"
        return 1
    fi
    mkdir -p "$corpus" "$artifacts"
    local inputs=("$corpus")
    [ -d "$here/seeds/$target" ] && inputs+=("$here/seeds/$target")
    [ -d "$here/regressions/$target" ] && inputs+=("$here/regressions/$target")
    local options=(
        -max_total_time="$seconds"
        -timeout=10
        -rss_limit_mb=2048
        -malloc_limit_mb=512
        -print_final_stats=1
        -close_fd_mask=1
        -artifact_prefix="$artifacts/"
    )
    [ -f "$here/dicts/$target.dict" ] && options+=(-dict="$here/dicts/$target.dict")
    # shellcheck disable=SC2206
    [ -n "${FUZZ_EXTRA_ARGS:-}" ] && options+=($FUZZ_EXTRA_ARGS)
    "$exe" "${options[@]}" "${inputs[@]}" > "$log" 2>&1
}

# "target seconds executions exec/s coverage features corpus rss status"
summarise() {
    local target="$1" status="$2"
    local log="$build_dir/fuzz-logs/$target.log"
    local last execs rate cov ft corp rss
    last="$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)"
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
    rss="$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)"
    cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
    ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
    corp="$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")"
    printf '%-24s %6s %12s %9s %7s %8s %7s %7s  %s\n' "$target" "$seconds" "${execs:--}" "${rate:--}" \
        "${cov:--}" "${ft:--}" "${corp:--}" "${rss:--}" "$status"
}

run_target() {
    local target="$1"
    if fuzz_one "$target"; then
        echo ok > "$build_dir/fuzz-logs/$target.status"
    else
        echo FAILED > "$build_dir/fuzz-logs/$target.status"
    fi
}

running=0
for target in "$@"; do
    if [ "$jobs" -gt 1 ]; then
        run_target "$target" &
        running=$((running + 1))
        if [ "$running" -ge "$jobs" ]; then
            wait -n || true
            running=$((running - 1))
        fi
    else
        run_target "$target"
    fi
done
wait

failed=0
printf '%-24s %6s %12s %9s %7s %8s %7s %7s  %s\n' target "time s" executions "exec/s" "cov" "features" corpus "rss MB" result
for target in "$@"; do
    result="$(cat "$build_dir/fuzz-logs/$target.status")"
    summarise "$target" "$result"
    [ "$result" = ok ] || failed=1
done
for target in "$@"; do
    if [ "$(cat "$build_dir/fuzz-logs/$target.status")" != ok ]; then
        echo
        echo "==== $target failed; end of $build_dir/fuzz-logs/$target.log:"
        tail -n 40 "$build_dir/fuzz-logs/$target.log"
        ls "$build_dir/fuzz-artifacts/$target" 2>/dev/null | sed "s|^|reproducer: $build_dir/fuzz-artifacts/$target/|"
    fi
done
exit "$failed"
