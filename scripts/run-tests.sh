#!/bin/sh
# Runs every test suite through CTest (GoogleTest cases, busted files and
# node test files are all registered there) and ends with one line
# "N passed, N failed". The whole output is kept in $build/test-output.log;
# the terminal gets it without CTest's lines about the build directory.
set -u
build=${1:-build}
log="$build/test-output.log"
status_file="$build/test-status"
jobs=${JOBS:-$(nproc)}

rm -f "$status_file"
{ ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 2>&1; echo $? > "$status_file"; } |
	tee "$log" | grep -v -e '^Internal ctest changing into directory: ' -e '^Test project '
status=$(cat "$status_file" 2>/dev/null || echo 1)
rm -f "$status_file"

summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
if [ -z "$summary" ]; then
	echo "0 passed, 1 failed"
	exit 1
fi
failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
total=$(echo "$summary" | sed -E 's/.* out of ([0-9]+).*/\1/')
passed=$((total - failed))
echo "$passed passed, $failed failed"
[ "$status" -eq 0 ] && [ "$failed" -eq 0 ]
