#!/usr/bin/env bash
# check_consumer.sh PREFIX WORK: configures, builds and runs the program in
# consumer/ against the tree installed below PREFIX, through
# find_package(tetrachoric) and tetrachoric::estimation.
#
# Environment: CMAKE_COMMAND, BINDIR, and the consumer's compiler,
# generator and build type (CONSUMER_CXX, CONSUMER_GENERATOR,
# CONSUMER_BUILD_TYPE), which the build tree passes on.
source "$(dirname "$0")/common.sh"
prefix=$(realpath "$1") work=$2
cmake=${CMAKE_COMMAND:-cmake}
fresh_dir "$work"

# The prefix alone: a package installed elsewhere on the machine must not
# stand in for the one under test.
"$cmake" -S "$(dirname "$0")/consumer" -B "$work" \
  ${CONSUMER_GENERATOR:+-G "$CONSUMER_GENERATOR"} \
  ${CONSUMER_CXX:+-DCMAKE_CXX_COMPILER="$CONSUMER_CXX"} \
  -DCMAKE_BUILD_TYPE="${CONSUMER_BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF >"$work/configure.log" 2>&1 ||
  fail "configuring the consumer failed: $(cat "$work/configure.log")"
found=$(sed -n 's/^tetrachoric_DIR:PATH=//p' "$work/CMakeCache.txt")
[[ $found == "$prefix"/* ]] || fail "find_package(tetrachoric) found $found, not the package below $prefix"

"$cmake" --build "$work" --target consumer_code >"$work/compile.log" 2>&1 ||
  fail "compiling the consumer against the installed headers failed: $(cat "$work/compile.log")"

ready=1
program_ready "$prefix/$BINDIR/tetrachoric" || ready=0
if ! "$cmake" --build "$work" --target consumer >"$work/link.log" 2>&1; then
  ((ready)) || not_ready "linking the consumer failed: $(grep -m3 -i 'undefined' "$work/link.log" || true)"
  fail "linking the consumer failed: $(cat "$work/link.log")"
fi
run_status=0
"$work/consumer" || run_status=$?
if [[ $run_status != 0 ]]; then
  ((ready)) || not_ready "the consumer ended with status $run_status"
  fail "the consumer ended with status $run_status"
fi
echo "the consumer builds and runs against the installed package"
