#!/usr/bin/env bash
# check_layout.sh PREFIX: the installed tree holds exactly the programs,
# the catalogue, the man pages, the documents, the public headers, the two
# libraries, their CMake package and their pkg-config files, each in its
# directory below PREFIX.
#
# Environment: SOURCE_DIR, and the install directories relative to the
# prefix as GNUInstallDirs gave them: BINDIR DATADIR MANDIR DOCDIR INCLUDEDIR
# LIBDIR CMAKEDIR.
source "$(dirname "$0")/common.sh"
prefix=$1
cd "$prefix"

expected=$(sort <<EOF_LIST
$BINDIR/tetrachoric
$BINDIR/tetrachoric-matrix
$DATADIR/tetrachoric/messages.txt
$MANDIR/man1/tetrachoric.1
$MANDIR/man1/tetrachoric-matrix.1
$DOCDIR/README.md
$DOCDIR/LICENSE
$(cd "$SOURCE_DIR/include" && find tetrachoric -type f -printf "$INCLUDEDIR/%p\n")
$LIBDIR/libtetrachoric.a
$LIBDIR/libtetrachoric-matrix.a
$LIBDIR/pkgconfig/tetrachoric.pc
$LIBDIR/pkgconfig/tetrachoric-matrix.pc
$CMAKEDIR/tetrachoricConfig.cmake
$CMAKEDIR/tetrachoricConfigVersion.cmake
$CMAKEDIR/tetrachoricTargets.cmake
$CMAKEDIR/tetrachoricTargets-CONFIG.cmake
$CMAKEDIR/tetrachoricMatrixTargets.cmake
$CMAKEDIR/tetrachoricMatrixTargets-CONFIG.cmake
EOF_LIST
)
# The per-configuration part of the export is named after the build type.
actual=$(find . -type f -printf '%P\n' |
  sed -E 's/tetrachoric(Matrix)?Targets-.*\.cmake$/tetrachoric\1Targets-CONFIG.cmake/' | sort)
[[ $actual == "$expected" ]] || fail "installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual") || true)"

[[ -x $BINDIR/tetrachoric ]] || fail "$BINDIR/tetrachoric is not executable"
for pair in "src/dialogue/messages.txt $DATADIR/tetrachoric/messages.txt" \
            "man/tetrachoric.1 $MANDIR/man1/tetrachoric.1" \
            "man/tetrachoric-matrix.1 $MANDIR/man1/tetrachoric-matrix.1" \
            "README.md $DOCDIR/README.md" \
            "LICENSE $DOCDIR/LICENSE"; do
  read -r source installed <<<"$pair"
  cmp -s "$SOURCE_DIR/$source" "$installed" || fail "$installed is not a copy of $source"
done
while read -r header; do
  cmp -s "$SOURCE_DIR/include/$header" "$INCLUDEDIR/$header" ||
    fail "$INCLUDEDIR/$header is not a copy of include/$header"
done < <(cd "$SOURCE_DIR/include" && find tetrachoric -type f)

# The project's warning and floating-point flags stay with the project: the
# exported targets must not hand them to a consumer.
if grep -nE -- '-W(all|error|extra|pedantic|shadow)|-ffp-contract|-fno-fast-math' "$CMAKEDIR"/tetrachoricTargets*.cmake; then
  fail "the exported targets carry the project's compile flags"
fi
# One target in each export, with the C++17 feature and include/ as its
# include directory; nothing internal.  The estimator depends on nothing,
# the engine on the estimator and oneTBB.
targets=$(sed -n 's/^add_library(\([^ ]*\) .*/\1/p' "$CMAKEDIR/tetrachoricTargets.cmake")
[[ $targets == tetrachoric::tetrachoric ]] || fail "the exported targets are $targets, not tetrachoric::tetrachoric"
targets=$(sed -n 's/^add_library(\([^ ]*\) .*/\1/p' "$CMAKEDIR/tetrachoricMatrixTargets.cmake")
[[ $targets == tetrachoric::matrix ]] || fail "the engine's exported targets are $targets, not tetrachoric::matrix"
if grep -n 'TBB\|tbb' "$CMAKEDIR/tetrachoricTargets.cmake"; then
  fail "the estimator's exported target names oneTBB"
fi
grep -q 'INTERFACE_LINK_LIBRARIES "tetrachoric::tetrachoric;TBB::tbb[;"]' "$CMAKEDIR/tetrachoricMatrixTargets.cmake" ||
  fail "tetrachoric::matrix does not link the estimator and oneTBB"
grep -q 'INTERFACE_COMPILE_FEATURES "cxx_std_17"' "$CMAKEDIR/tetrachoricTargets.cmake" ||
  fail "tetrachoric::tetrachoric does not carry cxx_std_17"
grep -q 'INTERFACE_INCLUDE_DIRECTORIES "${_IMPORT_PREFIX}/include"' "$CMAKEDIR/tetrachoricTargets.cmake" ||
  fail "tetrachoric::tetrachoric's include directory is not <prefix>/include"
echo "installed tree complete"
