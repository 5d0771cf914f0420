# Shell helpers that change configuration packages through the `uci` tool.
# Every value is passed to it as one argument.

# uci_get PACKAGE [SECTION [OPTION [DEFAULT]]]: prints the value (or the
# section's type); prints DEFAULT and fails when there is none.
uci_get() {
	local __path="$1${2:+.$2}${3:+.$3}"
	[ -n "${2-}" ] || return 1
	uci -q get "$__path" && return 0
	[ -n "${4-}" ] && printf '%s\n' "$4"
	return 1
}

# uci_set PACKAGE SECTION OPTION VALUE
uci_set() {
	uci -q set "$1.$2.$3=$4"
}

# uci_add PACKAGE TYPE [NAME]: creates the section; CONFIG_SECTION becomes
# its name (the generated one for an anonymous section).
uci_add() {
	if [ -n "${3-}" ]; then
		uci -q set "$1.$3=$2" || return 1
		CONFIG_SECTION="$3"
	else
		CONFIG_SECTION="$(uci -q add "$1" "$2")" || return 1
	fi
	return 0
}

# uci_add_list PACKAGE SECTION OPTION VALUE
uci_add_list() {
	uci -q add_list "$1.$2.$3=$4"
}

# uci_remove PACKAGE SECTION [OPTION]
uci_remove() {
	uci -q delete "$1.$2${3:+.$3}"
}

# uci_remove_list PACKAGE SECTION OPTION VALUE
uci_remove_list() {
	uci -q del_list "$1.$2.$3=$4"
}

# uci_rename PACKAGE SECTION [OPTION] NAME
uci_rename() {
	if [ "$#" -ge 4 ]; then
		uci -q rename "$1.$2.$3=$4"
	else
		uci -q rename "$1.$2=$3"
	fi
}

# uci_commit [PACKAGE]: commits one package, or every changed one.
uci_commit() {
	uci -q commit ${1:+"$1"}
}
