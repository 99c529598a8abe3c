#!/usr/bin/env bash
# Start-up cost of the program: the whole-process time of one complete run
# with piped input (30 20 10 40), beside a floor, a minimal C program that
# reads the four numbers and writes the same bytes (floor.c).  Both are
# timed in the same rounds by spawn_timer.c; the ratio of the medians is
# the figure, and the target is at most 1.3.
#
#   bench/startup/startup.sh [PROGRAM] [RUNS]
#
# PROGRAM defaults to build-bench/tetrachoric, RUNS to 2000.  The helpers
# are built in the program's directory, under startup/.
set -euo pipefail
cd "$(dirname "$0")/../.."

program=${1:-build-bench/tetrachoric}
runs=${2:-2000}
cc=${CC:-cc}
work=$(dirname "$program")/startup
input=$'30\n20\n10\n40\n'
mkdir -p "$work"

$cc -O2 -std=c11 -Wall -Wextra -Werror -o "$work/floor" bench/startup/floor.c
$cc -O2 -std=c11 -Wall -Wextra -Werror -o "$work/spawn_timer" bench/startup/spawn_timer.c

# Same bytes, or the comparison means nothing.
if ! cmp -s <(printf '%s' "$input" | "$program") <(printf '%s' "$input" | "$work/floor"); then
  echo "startup: $program and the floor write different bytes" >&2
  exit 1
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "startup: $runs runs each, $(nproc) cores of ${cpu:-an unknown CPU}, $(uname -sr)"
linkage=$(ldd "$program" 2>/dev/null | sed -n "s/^[[:space:]]*\([^ ]*\) => .*/\1/p" | tr "\n" " " | sed "s/ $//" || true)
echo "startup: $program loads ${linkage:-no shared libraries}"
results=$("$work/spawn_timer" "$runs" "$input" "$program" "$work/floor")
echo "$results" | sed 's/^/startup: /'
echo "$results" | awk -v target=1.3 '
  NR == 1 { program = $3 } NR == 2 { floor = $3 }
  END {
    ratio = program / floor
    printf "startup: ratio to the floor (medians) %.2f, target at most %.1f: %s\n",
           ratio, target, ratio <= target ? "met" : "NOT met"
  }'
