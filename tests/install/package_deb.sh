#!/usr/bin/env bash
# package_deb.sh BUILD_DIR WORK: builds the Debian package of the build tree
# with CPack into WORK and checks it with check_package.sh.  Skipped when
# the Debian tools that CPack needs (dpkg-deb, and dpkg-shlibdeps with file
# for the dependencies) are not installed.
source "$(dirname "$0")/common.sh"
build_dir=$1 work=$2
for tool in dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit "$skip_status"; }
done
fresh_dir "$work"
"${CPACK_COMMAND:-cpack}" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" \
  >"$work/cpack.log" 2>&1 || fail "cpack failed: $(cat "$work/cpack.log")"
debs=("$work"/out/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made no single .deb: ${debs[*]}"
exec "$(dirname "$0")/check_package.sh" "${debs[0]}" "$work/check"
