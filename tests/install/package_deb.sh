#!/usr/bin/env bash
# package_deb.sh SOURCE_DIR WORK: builds the three Debian packages as `make
# package` does (a build tree of its own, configured for /usr, so that the
# library goes to Debian's multiarch directory) in WORK and checks them with
# check_package.sh.  Skipped when the Debian tools that CPack needs
# (dpkg-deb, and dpkg-shlibdeps with file for the dependencies) are not
# installed.
#
# Environment: CMAKE_COMMAND, CPACK_COMMAND, and the compiler and generator
# of the calling build (CONSUMER_CXX, CONSUMER_GENERATOR).
source "$(dirname "$0")/common.sh"
source_dir=$1 work=$2
for tool in dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit "$skip_status"; }
done
fresh_dir "$work"
cmake=${CMAKE_COMMAND:-cmake}
"$cmake" -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr ${CONSUMER_GENERATOR:+-G "$CONSUMER_GENERATOR"} \
  ${CONSUMER_CXX:+-DCMAKE_CXX_COMPILER="$CONSUMER_CXX"} >"$work/configure.log" 2>&1 ||
  fail "configuring the package build failed: $(cat "$work/configure.log")"
"$cmake" --build "$work/build" -j "${JOBS:-4}" >"$work/build.log" 2>&1 ||
  fail "the package build failed: $(cat "$work/build.log")"
(cd "$work/build" && "${CPACK_COMMAND:-cpack}" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
program_debs=("$work"/out/tetrachoric_*.deb) dev_debs=("$work"/out/libtetrachoric-dev_*.deb)
matrix_debs=("$work"/out/libtetrachoric-matrix-dev_*.deb)
[[ ${#program_debs[@]} == 1 && -f ${program_debs[0]} && ${#dev_debs[@]} == 1 && -f ${dev_debs[0]} &&
   ${#matrix_debs[@]} == 1 && -f ${matrix_debs[0]} ]] ||
  fail "cpack made not one package of each: $(ls "$work/out")"
[[ $(ls "$work"/out/*.deb | wc -l) == 3 ]] || fail "cpack made other packages: $(ls "$work/out")"
exec "$(dirname "$0")/check_package.sh" "${program_debs[0]}" "${dev_debs[0]}" "${matrix_debs[0]}" "$work/check"
