#!/bin/sh
# The shell helpers with hostile values: every value comes back exactly
# and nothing in a value is ever run.
#   functions_test.sh SHELL_DIR UCI_TOOL
set -u
shell_dir="$1"
uci_tool="$2"

work="$(mktemp -d /tmp/uci-sh-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/config" "$work/bin"

# The helpers call `uci`: point it at this test's directories, so that
# /etc/config and /tmp/.uci stay untouched.
printf '#!/bin/sh\nexec "%s" -c "%s" -P "%s" "$@"\n' "$uci_tool" "$work/config" "$work/delta" > "$work/bin/uci"
chmod +x "$work/bin/uci"
PATH="$work/bin:$PATH"

. "$shell_dir/functions.sh"
. "$shell_dir/uci.sh"

failures=0
check() {  # NAME EXPECTED ACTUAL
	if [ "$2" != "$3" ]; then
		failures=$((failures + 1))
		printf 'FAIL %s\n  expected: [%s]\n  actual:   [%s]\n' "$1" "$2" "$3"
	else
		printf 'ok   %s\n' "$1"
	fi
}

pwned="$work/pwned"
nl='
'
# Each value written the way the file format quotes it.
cat > "$work/config/test" <<CONFIG
config rule 'first'
	option plain 'hello world'
	option quote 'it'\''s "quoted"'
	option subst '\$(touch $pwned)'
	option ticks '\`touch $pwned\`'
	option semi 'a; touch $pwned; b'
	option multi 'line one
line two'
	option empty ''
	option glob '*'
	option enabled 'yes'
	list items 'x y'
	list items '\$(touch $pwned)'
	list items ''

config rule
	option name 'anon'

config other 'third'
	option enabled 'off'
CONFIG

config_load test
check "load succeeds" 0 $?

config_get v first plain;  check "blanks" "hello world" "$v"
config_get v first quote;  check "quotes" "it's \"quoted\"" "$v"
config_get v first subst;  check "command substitution" "\$(touch $pwned)" "$v"
config_get v first ticks;  check "backticks" "\`touch $pwned\`" "$v"
config_get v first semi;   check "semicolons" "a; touch $pwned; b" "$v"
config_get v first multi;  check "newline" "line one${nl}line two" "$v"
config_get v first glob;   check "glob" "*" "$v"
config_get v first empty default; check "empty value takes the default" "default" "$v"
config_get v first nosuch fallback; check "missing option takes the default" "fallback" "$v"
check "two-argument form prints" "hello world" "$(config_get first plain)"
config_get v first TYPE;   check "section type" "rule" "$v"

for case in "first enabled 1" "third enabled 0" "first nosuch 7"; do
	# shellcheck disable=SC2086 # the case's three words
	set -- $case
	config_get_bool b "$1" "$2" 7
	check "config_get_bool $1.$2" "$3" "$b"
done

anon="$(uci -n export test | sed -n "s/^config rule '\(cfg[0-9a-f]*\)'$/\1/p")"
check "sections in order" "first $anon third" "$CONFIG_SECTIONS"
check "anonymous names work with uci get" "anon" "$(uci get "test.$anon.name")"

seen=""
collect() { seen="${seen}[$1:$2:$3]"; }
# shellcheck disable=SC2016 # a command substitution that must stay text
config_foreach collect rule "arg one" '$(touch pwned)'
check "config_foreach by type with arguments" "[first:arg one:\$(touch pwned)][$anon:arg one:\$(touch pwned)]" "$seen"

seen=""
outer() { inner_count=0; config_foreach inner; seen="$seen$1($inner_count) "; }
inner() { inner_count=$((inner_count + 1)); }
config_foreach outer
check "nested config_foreach" "first(3) $anon(3) third(3) " "$seen"

items=""
item() { items="$items<$1|$2>"; }
config_list_foreach first items item extra
check "config_list_foreach" "<x y|extra><\$(touch $pwned)|extra><|extra>" "$items"
config_get v first items; check "list as one value" "x y \$(touch $pwned) " "$v"

config_set first added "\$(touch $pwned) 'q'"
config_get v first added; check "config_set" "\$(touch $pwned) 'q'" "$v"

list="a b"
append list "c"; append list "d" ","
check "append" "a b c,d" "$list"
empty=""; append empty "x"; check "append to empty" "x" "$empty"
list_contains list b; check "list_contains finds a word" 0 $?
list_contains list c; check "list_contains matches whole words" 1 $?

config_get v 'x;touch pwned' opt; check "hostile section name is refused" 1 $?
config_get 'v;touch pwned' first plain; check "hostile variable name is refused" 1 $?

# uci.sh: changes through the tool.
uci_set test first plain "\$(touch $pwned); it's${nl}new"
check "uci_set then uci_get" "\$(touch $pwned); it's${nl}new" "$(uci_get test first plain)"
check "uci_get default" "dflt" "$(uci_get test first nosuch dflt)"
uci_add test rule
new="$CONFIG_SECTION"
check "uci_add names the section" "rule" "$(uci_get test "$new")"
uci_add test zone named_zone
check "uci_add with a name" "zone" "$(uci_get test named_zone)"
uci_add_list test "$new" ports "1 2"
uci_add_list test "$new" ports "\`touch $pwned\`"
uci_remove_list test "$new" ports "1 2"
check "uci_add_list and uci_remove_list" "\`touch $pwned\`" "$(uci_get test "$new" ports)"
uci_rename test first semi semicolon
uci_rename test third renamed
uci_remove test first ticks
uci_commit test
check "commit leaves nothing staged" "" "$(uci changes test)"

config_load test
config_get v first plain; check "reload after commit" "\$(touch $pwned); it's${nl}new" "$v"
config_get v first semicolon; check "renamed option" "a; touch $pwned; b" "$v"
config_get v first ticks; check "removed option is gone after reload" "" "$v"
config_get v renamed enabled; check "renamed section" "off" "$v"
config_get v third enabled; check "old section name is gone" "" "$v"

[ -e "$pwned" ]; check "no value was ever run" 1 $?
[ -e pwned ]; check "no value was ever run here either" 1 $?

config_load nosuch
check "missing package fails" 1 $?

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
