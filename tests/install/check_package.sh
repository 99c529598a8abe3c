#!/usr/bin/env bash
# check_package.sh DEB [WORK]: checks the Debian package DEB.
#
#  - its control fields: name, version (EXPECTED_VERSION, when set), section,
#    maintainer, architecture, and a Depends line that dpkg-shlibdeps filled;
#  - its contents, with dpkg-deb --contents: the program, catalogue, man
#    page, documents, headers, libraries and CMake package, all owned by root
#    and all below /usr;
#  - lintian, where it is installed: no error and no warning;
#  - the package extracted with dpkg-deb -x into WORK/root (a scratch
#    directory when WORK is not given): the man page formats, and the
#    program runs the table 30, 20, 10, 40 and reports a malformed number
#    with the text of its catalogue, found inside the extracted tree.
#
# Needs dpkg-deb; uses lintian, groff and man when present.
source "$(dirname "$0")/common.sh"
deb=$1
if [[ -n ${2:-} ]]; then
  work=$2
  fresh_dir "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf -- "$work"' EXIT
fi
command -v dpkg-deb >/dev/null || fail "dpkg-deb is not installed"
[[ -f $deb ]] || fail "no package $deb"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == tetrachoric ]] || fail "Package is $(field Package), not tetrachoric"
version=$(field Version)
[[ -n $version ]] || fail "the package has no version"
[[ -z ${EXPECTED_VERSION:-} || $version == "$EXPECTED_VERSION" ]] ||
  fail "Version is $version, not $EXPECTED_VERSION"
[[ $(field Section) == science ]] || fail "Section is $(field Section), not science"
[[ -n $(field Maintainer) ]] || fail "the package has no maintainer"
if command -v dpkg >/dev/null; then
  [[ $(field Architecture) == "$(dpkg --print-architecture)" ]] ||
    fail "Architecture is $(field Architecture), not $(dpkg --print-architecture)"
fi
[[ $(field Depends) == *libc6* ]] || fail "Depends ($(field Depends)) was not computed from the program"

listing=$(dpkg-deb --contents "$deb")
owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
[[ $owners == root/root ]] || fail "entries not owned by root/root: $owners"
paths=$(awk '{ print $6 }' <<<"$listing")
if grep -v '^\./usr/' <<<"$paths" | grep -vx '\./'; then
  fail "the package holds files outside /usr"
fi
for path in usr/bin/tetrachoric \
            usr/share/tetrachoric/messages.txt \
            usr/share/man/man1/tetrachoric.1.gz \
            usr/share/doc/tetrachoric/copyright \
            usr/share/doc/tetrachoric/changelog.gz \
            usr/share/doc/tetrachoric/README.md \
            usr/share/doc/tetrachoric/LICENSE \
            usr/include/tetrachoric/tetrachoric.hpp \
            usr/include/tetrachoric/estimate.hpp \
            usr/include/tetrachoric/classic.hpp \
            usr/include/tetrachoric/version.hpp; do
  grep -Fxq "./$path" <<<"$paths" || fail "the package lacks /$path"
done
for pattern in 'lib(/[^/]+)?/libtetrachoric\.a' \
               'lib(/[^/]+)?/pkgconfig/tetrachoric\.pc' \
               'lib(/[^/]+)?/cmake/tetrachoric/tetrachoricConfig\.cmake' \
               'lib(/[^/]+)?/cmake/tetrachoric/tetrachoricConfigVersion\.cmake' \
               'lib(/[^/]+)?/cmake/tetrachoric/tetrachoricTargets\.cmake'; do
  grep -Eq "^\./usr/$pattern$" <<<"$paths" || fail "the package lacks a file matching /usr/$pattern"
done

if command -v lintian >/dev/null; then
  # lintian warns on stderr when it runs as root; its findings go to stdout.
  lintian --fail-on error,warning "$deb" 2>/dev/null || fail "lintian finds errors or warnings: $(lintian "$deb" 2>/dev/null)"
else
  echo "lintian is not installed: not run"
fi

root=$work/root
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"
if command -v groff >/dev/null; then
  warnings=$(gzip -dc "$root/usr/share/man/man1/tetrachoric.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  [[ -z $warnings ]] || fail "groff warns about the packaged man page: $warnings"
fi
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$root/usr/share/man/man1/tetrachoric.1.gz" | grep -q 'tetrachoric' ||
    fail "man does not render the packaged man page"
fi

program=$root/usr/bin/tetrachoric
program_ready "$program" || not_ready "the packaged program prints no results for 30 20 10 40"
check_table "$program"
check_report "$program" "$(catalogue_text "$root/usr/share/tetrachoric/messages.txt" 113)"
echo "package $deb checked"
