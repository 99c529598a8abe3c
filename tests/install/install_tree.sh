#!/usr/bin/env bash
# install_tree.sh BUILD_DIR PREFIX [CONFIG]: installs the build tree below
# PREFIX, afresh.  The fixture of the other install tests.
source "$(dirname "$0")/common.sh"
build_dir=$1 prefix=$2 config=${3:-}
fresh_dir "$prefix"
"${CMAKE_COMMAND:-cmake}" --install "$build_dir" --prefix "$prefix" ${config:+--config "$config"}
