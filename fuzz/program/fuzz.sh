#!/usr/bin/env bash
# Whole-program fuzzing through standard input with AFL++.
#
#   fuzz/program/fuzz.sh [SECONDS] [INSTANCES]
#
# Builds the real program with afl-clang-fast and ASan+UBSan in $AFL_DIR
# (default build-afl), runs INSTANCES afl-fuzz processes (default 1; one
# -M, the rest -S) for SECONDS (default 60) on the stored inputs (corpus/:
# hand-written seeds; queue/: the afl-cmin-minimised queue of earlier runs;
# regressions/: inputs of earlier findings), then
# replays every queue entry, crash and hang through check_endings: a run
# must end with status 0 or 4 and the ending's exact output.  Exits 1 when
# afl-fuzz found a crash or a hang or any replayed input ends badly; the
# findings stay in $AFL_DIR/findings for turning into regression inputs
# (fuzz/program/regressions/).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
instances=${2:-1}
afl_dir=${AFL_DIR:-build-afl}
check_dir=${CHECK_DIR:-build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
findings=${FINDINGS:-$afl_dir/findings}

# The instrumented program: sanitizers on; tests, Python and the matrix
# engine off (the program uses none of them).
CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S . -B "$afl_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTETRACHORIC_SANITIZE=ON -DTETRACHORIC_TESTS=OFF -DTETRACHORIC_PYTHON=OFF \
  -DTETRACHORIC_MATRIX_ENGINE=OFF >/dev/null
cmake --build "$afl_dir" -j "$jobs" --target tetrachoric >/dev/null
# The checker, from the ordinary test build.
cmake -S . -B "$check_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=ON >/dev/null
cmake --build "$check_dir" -j "$jobs" --target check_endings >/dev/null

# Unattended runs as root in CI: no CPU governor check, no screen, no core
# pattern check; the sanitizers abort so that afl-fuzz sees a crash.
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export AFL_NO_AFFINITY=1 AFL_SKIP_CRASHES=1 AFL_FAST_CAL=1 AFL_NO_WARN_INSTABILITY=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:symbolize=0

rm -rf "$findings"
mkdir -p "$findings"
seeds=(fuzz/program/corpus fuzz/program/queue fuzz/program/regressions)
# afl-fuzz takes one seed directory.
seed_dir=$findings/.seeds
mkdir -p "$seed_dir"
for d in "${seeds[@]}"; do
  for f in "$d"/*; do
    [[ -f $f && $(basename "$f") != README.txt ]] && cp "$f" "$seed_dir/$(basename "$d")_$(basename "$f")"
  done
done

pids=()
for ((i = 0; i < instances; ++i)); do
  if ((i == 0)); then role=(-M main); else role=(-S "secondary$i"); fi
  afl-fuzz "${role[@]}" -i "$seed_dir" -o "$findings" -t 2000 -m none -V "$seconds" \
    -- "$afl_dir/tetrachoric" >"$findings/afl-$i.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
if ((status)); then
  echo "afl-fuzz failed; its logs:" >&2
  tail -n 20 "$findings"/afl-*.log >&2
  exit 1
fi

# Figures of the run.
execs=0 paths=0 crashes=0 hangs=0
for stats in "$findings"/*/fuzzer_stats; do
  value() { sed -n "s/^$1 *: *//p" "$stats"; }
  execs=$((execs + $(value execs_done)))
  paths=$((paths + $(value corpus_count)))
  crashes=$((crashes + $(value saved_crashes)))
  hangs=$((hangs + $(value saved_hangs)))
done
echo "afl-fuzz: $instances instance(s), ${seconds}s: $execs executions, $paths queue entries, $crashes crashes, $hangs hangs"

failed=0
((crashes + hangs == 0)) || failed=1
shopt -s nullglob
inputs=("$findings"/*/queue "$findings"/*/crashes/id* "$findings"/*/hangs/id*)
"$check_dir/fuzz/program/check_endings" "$afl_dir/tetrachoric" "${inputs[@]}" || failed=1
if ((failed)); then
  echo "findings in $findings: see crashes/, hangs/ and the FAIL lines above" >&2
fi
exit "$failed"
