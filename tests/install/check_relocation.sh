#!/usr/bin/env bash
# check_relocation.sh PREFIX WORK: a copy of the installed tree, moved to
# another directory, still finds its message catalogue: the program looks
# for it relative to its own executable, not at a path fixed at build time.
#
# The moved catalogue's text for error 113 gets a mark, so that the report
# can only have taken it from the moved tree; a symbolic link to the program
# elsewhere finds the same file; and with the moved catalogue removed the
# report must say that it has none (no stale copy anywhere else is read).
#
# The pkg-config file of the moved tree names the moved headers too.
#
# Environment: BINDIR, DATADIR and LIBDIR relative to the prefix.
source "$(dirname "$0")/common.sh"
prefix=$1 work=$2
fresh_dir "$work"
cp -a -- "$prefix" "$work/installed"
mv -- "$work/installed" "$work/moved"
program=$work/moved/$BINDIR/tetrachoric
catalogue=$work/moved/$DATADIR/tetrachoric/messages.txt
[[ -x $program && -f $catalogue ]] || fail "the moved tree lacks the program or its catalogue"

text=$(catalogue_text "$catalogue" 113)
[[ -n $text ]] || fail "the installed catalogue has no text for error 113"
marked="$text (moved)"
sed -i "s/^113 .*/113 $marked/" "$catalogue"

program_ready "$program" || not_ready "the installed program prints no results for 30 20 10 40"

check_table "$program"
check_report "$program" "$marked"
mkdir -p "$work/elsewhere"
ln -s "$program" "$work/elsewhere/tetrachoric"
check_report "$work/elsewhere/tetrachoric" "$marked"

rm -- "$catalogue"
check_report "$program" "error # 113"
[[ $run_err != *"$text"* ]] || fail "with its catalogue removed the program still found a text for 113"
if command -v pkg-config >/dev/null; then
  flags=$(PKG_CONFIG_PATH='' PKG_CONFIG_LIBDIR="$work/moved/$LIBDIR/pkgconfig" pkg-config --cflags tetrachoric)
  [[ $flags == "-I$work/moved/"* ]] || fail "the moved tree's pkg-config file gives $flags"
fi
echo "the moved tree finds its catalogue and its headers"
