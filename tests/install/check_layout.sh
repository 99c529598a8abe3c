#!/usr/bin/env bash
# check_layout.sh PREFIX: the installed tree holds exactly the program, its
# catalogue, the man page, the documents, the headers, the two libraries and
# their CMake package, each in its directory below PREFIX.
#
# Environment: SOURCE_DIR, and the install directories relative to the
# prefix as GNUInstallDirs gave them: BINDIR DATADIR MANDIR DOCDIR INCLUDEDIR
# LIBDIR CMAKEDIR.
source "$(dirname "$0")/common.sh"
prefix=$1
cd "$prefix"

expected=$(sort <<EOF_LIST
$BINDIR/tetrachoric
$DATADIR/tetrachoric/messages.txt
$MANDIR/man1/tetrachoric.1
$DOCDIR/README.md
$DOCDIR/LICENSE
$INCLUDEDIR/tetrachoric/estimation/arithmetic_fault.h
$INCLUDEDIR/tetrachoric/estimation/tetra.h
$INCLUDEDIR/tetrachoric/normal/alnorm.h
$INCLUDEDIR/tetrachoric/normal/ppnd.h
$LIBDIR/libtetrachoric_estimation.a
$LIBDIR/libtetrachoric_normal.a
$CMAKEDIR/tetrachoricConfig.cmake
$CMAKEDIR/tetrachoricConfigVersion.cmake
$CMAKEDIR/tetrachoricTargets.cmake
$CMAKEDIR/tetrachoricTargets-CONFIG.cmake
EOF_LIST
)
# The per-configuration part of the export is named after the build type.
actual=$(find . -type f -printf '%P\n' | sed 's/tetrachoricTargets-.*\.cmake$/tetrachoricTargets-CONFIG.cmake/' | sort)
[[ $actual == "$expected" ]] || fail "installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual") || true)"

[[ -x $BINDIR/tetrachoric ]] || fail "$BINDIR/tetrachoric is not executable"
for pair in "src/dialogue/messages.txt $DATADIR/tetrachoric/messages.txt" \
            "man/tetrachoric.1 $MANDIR/man1/tetrachoric.1" \
            "README.md $DOCDIR/README.md" \
            "LICENSE $DOCDIR/LICENSE" \
            "src/estimation/tetra.h $INCLUDEDIR/tetrachoric/estimation/tetra.h" \
            "src/estimation/arithmetic_fault.h $INCLUDEDIR/tetrachoric/estimation/arithmetic_fault.h" \
            "src/normal/ppnd.h $INCLUDEDIR/tetrachoric/normal/ppnd.h" \
            "src/normal/alnorm.h $INCLUDEDIR/tetrachoric/normal/alnorm.h"; do
  read -r source installed <<<"$pair"
  cmp -s "$SOURCE_DIR/$source" "$installed" || fail "$installed is not a copy of $source"
done

# The project's warning and floating-point flags stay with the project: the
# exported targets must not hand them to a consumer.
if grep -nE -- '-W(all|error|extra|pedantic|shadow)|-ffp-contract|-fno-fast-math' "$CMAKEDIR"/tetrachoricTargets*.cmake; then
  fail "the exported targets carry the project's compile flags"
fi
grep -q 'add_library(tetrachoric::estimation STATIC IMPORTED)' "$CMAKEDIR/tetrachoricTargets.cmake" ||
  fail "tetrachoric::estimation is not exported"
grep -q 'add_library(tetrachoric::normal STATIC IMPORTED)' "$CMAKEDIR/tetrachoricTargets.cmake" ||
  fail "tetrachoric::normal is not exported"
echo "installed tree complete"
