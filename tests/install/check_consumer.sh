#!/usr/bin/env bash
# check_consumer.sh PREFIX WORK: builds and runs the programs in consumer/
# against the tree installed below PREFIX, in C++17 with warnings as
# errors: through find_package(tetrachoric 2.0 COMPONENTS matrix), with
# tetrachoric::tetrachoric, tetrachoric::matrix and release 1.0's target
# names, then through pkg-config: the estimator's consumer with the flags of
# tetrachoric.pc alone, which must not name oneTBB, and the engine's with
# those of tetrachoric-matrix.pc.
#
# Environment: CMAKE_COMMAND, BINDIR, LIBDIR, and the consumer's compiler,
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
"$cmake" --build "$work" --target classic_consumer >"$work/classic.log" 2>&1 ||
  fail "building the consumer of release 1.0's targets failed: $(cat "$work/classic.log")"
"$cmake" --build "$work" --target matrix_consumer >"$work/matrix.log" 2>&1 ||
  fail "building the consumer of tetrachoric::matrix failed: $(cat "$work/matrix.log")"

# run_consumer PROGRAM: runs it; it prints its tables and ends with status 0.
run_consumer() {
  local run_status=0
  "$1" >"$1.out" 2>&1 || run_status=$?
  if [[ $run_status != 0 ]]; then
    ((ready)) || not_ready "$1 ended with status $run_status"
    fail "$1 ended with status $run_status: $(cat "$1.out")"
  fi
}
run_consumer "$work/consumer"
# It goes on after the table with the fault, and prints the last one.
grep -q 'no estimate (division_by_zero at statement 406)' "$work/consumer.out" &&
  grep -q '^0 10 10 20: r -0.57858' "$work/consumer.out" ||
  fail "the consumer's output lacks the fault or the table after it: $(cat "$work/consumer.out")"
run_consumer "$work/classic_consumer"
run_consumer "$work/matrix_consumer"

# The same programs through pkg-config, with the prefix's files alone.
command -v pkg-config >/dev/null || fail "pkg-config is not installed"
# pkg_config_consumer PACKAGE SOURCE NAME: builds SOURCE with the flags of
# PACKAGE and runs it.  Sets flags.
pkg_config_consumer() {
  local version
  flags=$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$prefix/$LIBDIR/pkgconfig" pkg-config --cflags --libs "$1") ||
    fail "pkg-config does not find $1 below $prefix"
  version=$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="$prefix/$LIBDIR/pkgconfig" pkg-config --modversion "$1")
  [[ $flags == *"-I$prefix/"* || $flags == *"-I$(dirname "$prefix")"* ]] ||
    fail "pkg-config gives $flags for $1, not the include directory below $prefix"
  # shellcheck disable=SC2086 # the flags are words
  "${CONSUMER_CXX:-c++}" -std=c++17 -Wall -Wextra -Wpedantic -Werror -Wshadow \
    -DTETRACHORIC_EXPECTED_VERSION="\"$version\"" \
    "$(dirname "$0")/consumer/$2" -o "$work/$3" $flags >"$work/$3.log" 2>&1 ||
    fail "building $2 through pkg-config failed ($flags): $(cat "$work/$3.log")"
  run_consumer "$work/$3"
}
pkg_config_consumer tetrachoric main.cpp pkg_config_consumer
[[ $flags != *tbb* ]] || fail "the estimator's pkg-config flags name oneTBB: $flags"
pkg_config_consumer tetrachoric-matrix matrix.cpp pkg_config_matrix_consumer
[[ $flags =~ -ltetrachoric-matrix\ (.*\ )?-ltbb\ (.*\ )?-ltetrachoric($|\ ) ]] ||
  fail "the engine's pkg-config flags are not the engine, oneTBB and the estimator in that order: $flags"
# Release 1.0's header names are deprecated: quiet by default, a warning
# that names the release removing them when the consumer asks.
deprecation=$("${CONSUMER_CXX:-c++}" -std=c++17 -fsyntax-only -DTETRACHORIC_WARN_DEPRECATED \
  -I"$prefix/${INCLUDEDIR:-include}" -I"$prefix/${INCLUDEDIR:-include}/tetrachoric/compat" \
  "$(dirname "$0")/consumer/classic.cpp" 2>&1) || true
[[ $deprecation == *"\"estimation/tetra.h\" is deprecated and goes in tetrachoric 3.0.0"* ]] ||
  fail "the deprecated header gives no warning when asked: $deprecation"
echo "the consumers build and run against the installed package"
