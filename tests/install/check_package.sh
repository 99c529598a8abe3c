#!/usr/bin/env bash
# check_package.sh PROGRAM_DEB DEV_DEB MATRIX_DEB [WORK]: checks the three
# Debian packages.
#
#  - their control fields: names (tetrachoric, libtetrachoric-dev,
#    libtetrachoric-matrix-dev), version
#    (EXPECTED_VERSION, when set), sections, maintainer, architecture, and
#    the program's Depends line that dpkg-shlibdeps filled, and the
#    libraries': the estimator's none, the engine's the estimator and oneTBB;
#  - their contents, with dpkg-deb --contents: the programs, catalogue, man
#    pages and documents in the one; the estimator's headers, library, CMake
#    package and pkg-config file in the second; the engine's header,
#    library, CMake component and pkg-config file in the third; each with
#    its copyright and changelog, all owned by root and all below /usr;
#  - lintian: no error and no warning (without lintian the other checks
#    run and the test ends as skipped, status 77);
#  - all three extracted with dpkg-deb -x into WORK/root (a scratch directory
#    when WORK is not given): the man page formats, the program runs the
#    table 30, 20, 10, 40 and reports a malformed number with the text of
#    its catalogue, found inside the extracted tree, and the consumers of
#    consumer/ build and run against the extracted library.
#
# Needs dpkg-deb; uses lintian, groff and man when present.  Environment:
# SOURCE_DIR, and what check_consumer.sh reads.
source "$(dirname "$0")/common.sh"
program_deb=$1 dev_deb=$2 matrix_deb=$3
if [[ -n ${4:-} ]]; then
  work=$4
  fresh_dir "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf -- "$work"' EXIT
fi
command -v dpkg-deb >/dev/null || fail "dpkg-deb is not installed"
for deb in "$program_deb" "$dev_deb" "$matrix_deb"; do [[ -f $deb ]] || fail "no package $deb"; done

# check_control DEB NAME SECTION
check_control() {
  local deb=$1 name=$2 section=$3 version
  field() { dpkg-deb --field "$deb" "$1"; }
  [[ $(field Package) == "$name" ]] || fail "Package is $(field Package), not $name"
  version=$(field Version)
  [[ -n $version ]] || fail "$name has no version"
  [[ -z ${EXPECTED_VERSION:-} || $version == "$EXPECTED_VERSION" ]] ||
    fail "$name: Version is $version, not $EXPECTED_VERSION"
  [[ $(field Section) == "$section" ]] || fail "$name: Section is $(field Section), not $section"
  [[ -n $(field Maintainer) ]] || fail "$name has no maintainer"
  if command -v dpkg >/dev/null; then
    [[ $(field Architecture) == "$(dpkg --print-architecture)" ]] ||
      fail "$name: Architecture is $(field Architecture), not $(dpkg --print-architecture)"
  fi
}
check_control "$program_deb" tetrachoric science
check_control "$dev_deb" libtetrachoric-dev libdevel
check_control "$matrix_deb" libtetrachoric-matrix-dev libdevel
[[ -z $(dpkg-deb --field "$dev_deb" Depends) ]] ||
  fail "the estimator's package depends on $(dpkg-deb --field "$dev_deb" Depends)"
matrix_depends=$(dpkg-deb --field "$matrix_deb" Depends)
[[ $matrix_depends == *"libtetrachoric-dev (= "*")"* && $matrix_depends == *libtbb-dev* ]] ||
  fail "the engine's package depends on \"$matrix_depends\", not on the estimator's and oneTBB's"
[[ $(dpkg-deb --field "$program_deb" Depends) == *libc6* ]] ||
  fail "Depends ($(dpkg-deb --field "$program_deb" Depends)) was not computed from the program"

# contents DEB: the paths the package holds, after checking owners and /usr.
contents() {
  local listing owners
  listing=$(dpkg-deb --contents "$1")
  owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
  [[ $owners == root/root ]] || fail "$1: entries not owned by root/root: $owners"
  awk '{ print $6 }' <<<"$listing"
}
program_paths=$(contents "$program_deb")
dev_paths=$(contents "$dev_deb")
matrix_paths=$(contents "$matrix_deb")
if grep -v '^\./usr/' <<<"$program_paths"$'\n'"$dev_paths"$'\n'"$matrix_paths" | grep -vx '\./'; then
  fail "a package holds files outside /usr"
fi
for path in usr/bin/tetrachoric \
            usr/bin/tetrachoric-matrix \
            usr/share/tetrachoric/messages.txt \
            usr/share/man/man1/tetrachoric.1.gz \
            usr/share/man/man1/tetrachoric-matrix.1.gz \
            usr/share/doc/tetrachoric/copyright \
            usr/share/doc/tetrachoric/changelog.gz \
            usr/share/doc/tetrachoric/README.md \
            usr/share/doc/tetrachoric/LICENSE; do
  grep -Fxq "./$path" <<<"$program_paths" || fail "the program's package lacks /$path"
done
grep -Eq '(include/.*|\.a|\.cmake|\.pc)$' <<<"$program_paths" && fail "the program's package holds files of the library"
for path in usr/share/doc/libtetrachoric-dev/copyright \
            usr/share/doc/libtetrachoric-dev/changelog.gz \
            $(cd "$SOURCE_DIR/include" && find tetrachoric -type f ! -name matrix.hpp ! -name coding.hpp -printf 'usr/include/%p\n'); do
  grep -Fxq "./$path" <<<"$dev_paths" || fail "the library's package lacks /$path"
done
for path in usr/share/doc/libtetrachoric-matrix-dev/copyright \
            usr/share/doc/libtetrachoric-matrix-dev/changelog.gz \
            usr/include/tetrachoric/matrix.hpp \
            usr/include/tetrachoric/coding.hpp; do
  grep -Fxq "./$path" <<<"$matrix_paths" || fail "the engine's package lacks /$path"
done
for pattern in 'lib/[^/]+/libtetrachoric-matrix\.a' \
               'lib/[^/]+/pkgconfig/tetrachoric-matrix\.pc' \
               'lib/[^/]+/cmake/tetrachoric/tetrachoricMatrixTargets\.cmake'; do
  grep -Eq "^\./usr/$pattern$" <<<"$matrix_paths" ||
    fail "the engine's package lacks a file matching /usr/$pattern (in the multiarch directory)"
done
grep -Eq 'matrix' <<<"$dev_paths" && fail "the estimator's package holds files of the engine"
for pattern in 'lib/[^/]+/libtetrachoric\.a' \
               'lib/[^/]+/pkgconfig/tetrachoric\.pc' \
               'lib/[^/]+/cmake/tetrachoric/tetrachoricConfig\.cmake' \
               'lib/[^/]+/cmake/tetrachoric/tetrachoricConfigVersion\.cmake' \
               'lib/[^/]+/cmake/tetrachoric/tetrachoricTargets\.cmake'; do
  grep -Eq "^\./usr/$pattern$" <<<"$dev_paths" ||
    fail "the library's package lacks a file matching /usr/$pattern (in the multiarch directory)"
done
grep -Eq 'bin/|man/|messages\.txt' <<<"$dev_paths" && fail "the library's package holds files of the program"

if command -v lintian >/dev/null; then
  # lintian warns on stderr when it runs as root; its findings go to stdout.
  for deb in "$program_deb" "$dev_deb" "$matrix_deb"; do
    lintian --fail-on error,warning "$deb" 2>/dev/null ||
      fail "lintian finds errors or warnings in $deb: $(lintian "$deb" 2>/dev/null)"
  done
else
  lintian_missing=1  # the other checks still run; the test is then skipped, not passed
fi

root=$work/root
mkdir -p "$root"
dpkg-deb -x "$program_deb" "$root"
dpkg-deb -x "$dev_deb" "$root"
dpkg-deb -x "$matrix_deb" "$root"
if command -v groff >/dev/null; then
  for page in tetrachoric tetrachoric-matrix; do
    warnings=$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
    [[ -z $warnings ]] || fail "groff warns about the packaged man page $page.1: $warnings"
  done
fi
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$root/usr/share/man/man1/tetrachoric.1.gz" | grep -q 'tetrachoric' ||
    fail "man does not render the packaged man page"
fi

program=$root/usr/bin/tetrachoric
program_ready "$program" || not_ready "the packaged program prints no results for 30 20 10 40"
check_table "$program"
check_report "$program" "$(catalogue_text "$root/usr/share/tetrachoric/messages.txt" 113)"

pc=$(cd "$root/usr" && find lib -name tetrachoric.pc)
BINDIR=bin LIBDIR=$(dirname "$(dirname "$pc")") \
  "$(dirname "$0")/check_consumer.sh" "$root/usr" "$work/consumer"
if [[ -n ${lintian_missing:-} ]]; then
  echo "SKIPPED: lintian is not installed (every other check of the three packages passed)"
  exit "$skip_status"
fi
echo "packages $program_deb, $dev_deb and $matrix_deb checked"
