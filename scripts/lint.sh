#!/bin/sh
# Checks the house style of every source file (`make lint`, and the CTest
# entry `lint` of `make test`): clang-format for C and C++, luacheck for
# Lua, shellcheck for the shell scripts, `node --check` for JavaScript and
# indent-lint for the .editorconfig rules. With --fix (`make format`) it
# applies the formatters instead: clang-format and indent-lint --fix.
#
#   scripts/lint.sh [--fix] [BUILD]
#
# indent-lint is $INDENT_LINT, or built in BUILD (default build). The
# files are those git knows of, new ones included, less what .gitignore
# leaves out; ends with "lint: clean" or what was found.
set -u
cd "$(dirname "$0")/.." || exit 1

fix=0
if [ "${1:-}" = --fix ]; then
	fix=1
	shift
fi
build=${1:-build}
jobs=${JOBS:-4}

if [ -z "${INDENT_LINT:-}" ]; then
	cmake -S . -B "$build" >/dev/null && cmake --build "$build" --target indent-lint >/dev/null ||
		exit 1
	INDENT_LINT=$build/tools/indent-lint/indent-lint
fi

list=$(mktemp -d) || exit 1
trap 'rm -rf "$list"' EXIT

# Every file of the tree, one per line; the CI harness (.ci) is not ours to lay out.
git ls-files --cached --others --exclude-standard | grep -v '^\.ci/' |
	while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done >"$list/all"

grep -E '\.(c|h|cpp)$' "$list/all" >"$list/c"
grep -E '\.(js|mjs)$' "$list/all" >"$list/js"
grep -E '\.(htm|css)$' "$list/all" >"$list/text"
# Scripts by their ending, or by their interpreter line when they have
# another ending or none (start scripts, rc.common, CGI programs).
grep -E '\.lua$' "$list/all" >"$list/lua"
grep -E '\.sh$' "$list/all" >"$list/sh"
# shellcheck disable=SC2016 # an awk program
grep -vE '\.(c|h|cpp|js|mjs|htm|css|lua|sh|md|txt|json|png|gif|ico|svg)$' "$list/all" |
	tr '\n' '\0' | xargs -0 -r awk 'FNR == 1 { print FILENAME "\t" $0; nextfile }' >"$list/first-lines"
awk -F '\t' '$2 ~ /^#!.*lua/ { print $1 }' "$list/first-lines" >>"$list/lua"
awk -F '\t' '$2 ~ /^#!\/bin\/sh/ { print $1 }' "$list/first-lines" >>"$list/sh"
# Scripts whose variables others read, which shellcheck cannot see, so it
# is not asked about unused variables there (SC2034): start scripts
# (rc.common reads START, STOP, USE_PROCD and calls start_service and the
# like), the network manager's protocol handlers (netifd-proto.sh reads
# what init_config sets; json_get_vars sets the options by name), and
# shell libraries, which have no "#!" line (they set variables for the
# scripts that source them).
{
	awk -F '\t' '$2 ~ /^#!\/bin\/sh \/etc\/rc.common/ { print $1 }' "$list/first-lines"
	tr '\n' '\0' <"$list/sh" | xargs -0 -r grep -l 'netifd-proto\.sh'
	tr '\n' '\0' <"$list/sh" | xargs -0 -r awk 'FNR == 1 && !/^#!/ { print FILENAME } { nextfile }'
} | sort -u >"$list/sh-shared"
grep -vxF -f "$list/sh-shared" "$list/sh" >"$list/sh-plain"
cat "$list/lua" "$list/sh" "$list/js" "$list/text" >"$list/indent"

run() { # list command... : the command with the list's files as arguments
	files=$1
	shift
	[ -s "$files" ] || return 0
	tr '\n' '\0' <"$files" | xargs -0 "$@"
}

if [ "$fix" = 1 ]; then
	status=0
	run "$list/c" clang-format -i || status=1
	run "$list/indent" "$INDENT_LINT" --fix || status=1
	[ "$status" = 0 ] && echo "format: done"
	exit "$status"
fi

faults=""
check() { # name list command...
	name=$1
	shift
	run "$@" || case " $faults " in *" $name "*) ;; *) faults="$faults $name" ;; esac
}
# One place a file for clang-format: `make format` mends the rest.
check clang-format "$list/c" clang-format --dry-run --Werror --ferror-limit=1
check luacheck "$list/lua" luacheck --formatter=plain --codes
check shellcheck "$list/sh-plain" shellcheck --format=gcc
check shellcheck "$list/sh-shared" shellcheck --format=gcc --exclude=SC2034
check "node --check" "$list/js" -n 1 -P "$jobs" node --check
check indent-lint "$list/indent" "$INDENT_LINT"

if [ -n "$faults" ]; then
	echo "lint: faults found by$faults (make format mends the layout)"
	exit 1
fi
echo "lint: clean"
