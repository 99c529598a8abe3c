# Helpers of the install tests, sourced by each of them.  A test that lacks
# an optional tool ends with status 77, which CTest counts as skipped.
set -euo pipefail

readonly skip_status=77

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

# A check that needs the program to run its dialogue found it unable to.
not_ready() {
  fail "$* (the program does not run its dialogue)"
}

fresh_dir() {
  rm -rf -- "$1"
  mkdir -p -- "$1"
}

# run_program PROGRAM INPUT: runs PROGRAM with INPUT (printf %b escapes) on
# standard input.  Sets run_status, run_out (standard output without its
# carriage returns) and run_err (standard error with its line ends removed,
# so that a text the report broke at column 80 reads whole again).
run_program() {
  local out err
  out=$(mktemp) err=$(mktemp)
  run_status=0
  printf '%b' "$2" | timeout 30 "$1" >"$out" 2>"$err" || run_status=$?
  run_out=$(tr -d '\r' <"$out")
  run_err=$(tr -d '\r\n' <"$err")
  rm -f -- "$out" "$err"
}

# True when PROGRAM runs the dialogue to its results.
program_ready() {
  run_program "$1" '30\n20\n10\n40\n'
  [[ $run_out == *"tetrachoric r = "* ]]
}

# check_table PROGRAM: the table 30, 20, 10, 40 gives its four result lines
# and exit status 0.
check_table() {
  run_program "$1" '30\n20\n10\n40\n'
  [[ $run_status == 0 ]] || fail "$1 on 30 20 10 40: exit status $run_status, not 0"
  local line
  for line in 'tetrachoric r =    0.60708' \
              'std error     =    0.11523' \
              'threshold for item 1 =    0.00000' \
              'threshold for item 2 =   -0.25335'; do
    grep -Fxq -- "$line" <<<"$run_out" || fail "$1 on 30 20 10 40: no line \"$line\" in:
$run_out"
  done
}

# check_report PROGRAM TEXT: a malformed number ends the run with status 4
# and a report on standard error that holds TEXT.
check_report() {
  run_program "$1" 'abc\n'
  [[ $run_status == 4 ]] || fail "$1 on abc: exit status $run_status, not 4"
  [[ $run_err == *"$2"* ]] || fail "$1 on abc: \"$2\" not in the report: $run_err"
}

# The catalogue's text for an error number.
catalogue_text() {
  sed -n "s/^$2 //p" "$1"
}
