#!/bin/sh
# Runs a command (the Python test suite) with the run-time of the
# sanitizers preloaded, as an extension built with -fsanitize=address needs
# when the interpreter itself is not sanitized.  Exits 77 (skipped) with a
# message when the run-time cannot be found or loaded.
#
#   python_sanitized.sh CXX COMMAND...
set -u
cxx=$1
shift
preload=""
for lib in libasan.so libubsan.so; do
  path=$("$cxx" -print-file-name="$lib" 2>/dev/null)
  case "$path" in
    /*) [ -e "$path" ] && preload="$preload${preload:+:}$path" ;;
  esac
done
if [ -z "$preload" ]; then
  echo "skipped: $cxx has no shared sanitizer run-time to load into Python"
  exit 77
fi
# Python's own allocations are not leaks of this project's code.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
if ! LD_PRELOAD="$preload" "$1" -c "import numpy" >/dev/null 2>&1; then
  echo "skipped: the sanitizer run-time ($preload) cannot be loaded into $1"
  exit 77
fi
LD_PRELOAD="$preload" exec "$@"
