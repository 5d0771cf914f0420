#!/bin/sh
# Configures and builds the tree, then installs it into $build/rootfs. What
# it prints is progress and warnings: what is compiled, linked or generated
# and what the tools say about it; not the configure and install listings,
# make's directory lines, or CMake's "Built target" line for every target,
# built now or not.
set -eu
build=${1:-build}
jobs=${JOBS:-$(nproc)}
status_file="$build/build-status"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
rm -f "$status_file"
{ MAKEFLAGS=--no-print-directory cmake --build "$build" -j "$jobs" 2>&1; echo $? > "$status_file"; } |
	grep --line-buffered -v '^\[ *[0-9]*%\] Built target ' || true
status=$(cat "$status_file" 2>/dev/null || echo 1)
rm -f "$status_file"
[ "$status" -eq 0 ] || exit "$status"
cmake --install "$build" --prefix "$build/rootfs" >/dev/null
