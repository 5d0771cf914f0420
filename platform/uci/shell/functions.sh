# Shell helpers for start scripts and system scripts: reading a
# configuration package into shell variables and walking its sections.
#
# config_load PACKAGE loads the package as the tool exports it: every value
# arrives single-quoted and is stored by reference, never re-read as code.
# Section and option names are letters, digits and '_', so they can form
# variable names (CONFIG_<section>_<option>); names that do not fit are
# refused rather than spliced into code.

# True when "$1" can be part of a variable name.
_config_name_ok() {
	case "$1" in
		""|*[!A-Za-z0-9_]*) return 1 ;;
	esac
	return 0
}

# append VAR VALUE [SEPARATOR]: adds VALUE to the end of $VAR, separated by
# SEPARATOR (a blank by default) when $VAR is not empty.
append() {
	_config_name_ok "$1" || return 1
	__append_sep="${3:- }"
	eval "$1=\${$1:+\"\${$1}\${__append_sep}\"}\$2"
	unset __append_sep
}

# list_contains VAR WORD: true when WORD is one of the blank-separated
# words of $VAR.
list_contains() {
	_config_name_ok "$1" || return 1
	eval "__list_words=\${$1-}"
	case " $__list_words " in
		*" $2 "*) unset __list_words; return 0 ;;
	esac
	unset __list_words
	return 1
}

# config_set SECTION OPTION VALUE
config_set() {
	_config_name_ok "$1" && _config_name_ok "$2" || return 1
	eval "CONFIG_${1}_${2}=\$3"
	append CONFIG_VARIABLES "CONFIG_${1}_${2}"
}

# config_get VAR SECTION OPTION [DEFAULT]: sets VAR to the value (lists:
# their items separated by blanks), or to DEFAULT when the option is unset
# or empty. config_get SECTION OPTION prints the value instead.
config_get() {
	if [ "$#" -le 2 ]; then
		_config_name_ok "$1" && _config_name_ok "$2" || return 1
		eval "printf '%s\\n' \"\${CONFIG_${1}_${2}-}\""
		return 0
	fi
	_config_name_ok "$1" && _config_name_ok "$2" && _config_name_ok "$3" || return 1
	eval "$1=\${CONFIG_${2}_${3}:-\${4-}}"
}

# config_get_bool VAR SECTION OPTION [DEFAULT]: VAR becomes 1 or 0 for the
# usual spellings of true and false, else DEFAULT.
config_get_bool() {
	_config_name_ok "$1" || return 1
	config_get __config_bool "$2" "$3" "${4-}" || return 1
	case "$__config_bool" in
		1|on|true|yes|enabled) __config_bool=1 ;;
		0|off|false|no|disabled) __config_bool=0 ;;
		*) __config_bool="${4-}" ;;
	esac
	eval "$1=\$__config_bool"
	unset __config_bool
}

# Statements of the exported package text, evaluated by config_load.
package() {
	:
}

config() {
	_config_name_ok "$2" || return 1
	CONFIG_SECTION="$2"
	append CONFIG_SECTIONS "$2"
	config_set "$2" TYPE "$1"
}

option() {
	config_set "$CONFIG_SECTION" "$1" "$2"
}

list() {
	_config_name_ok "$1" || return 1
	config_get __list_length "$CONFIG_SECTION" "${1}_LENGTH" 0
	__list_length=$((__list_length + 1))
	config_set "$CONFIG_SECTION" "${1}_ITEM${__list_length}" "$2"
	config_set "$CONFIG_SECTION" "${1}_LENGTH" "$__list_length"
	config_get __list_joined "$CONFIG_SECTION" "$1"
	config_set "$CONFIG_SECTION" "$1" "${__list_joined:+$__list_joined }$2"
	unset __list_length __list_joined
}

# config_load PACKAGE: forgets what an earlier load set and reads PACKAGE
# with the session's staged changes, as `uci` shows it. Anonymous sections
# get their generated names, the same that `uci` accepts.
config_load() {
	for __config_var in ${CONFIG_VARIABLES:-}; do
		unset "$__config_var"
	done
	unset __config_var
	CONFIG_VARIABLES=""
	CONFIG_SECTIONS=""
	CONFIG_SECTION=""
	__config_text="$(uci -q -n export "$1")" || {
		unset __config_text
		return 1
	}
	# Safe to evaluate: the tool writes every value in single quotes (a
	# quote inside as '\''), names are plain words and unusual types are
	# quoted too.
	eval "$__config_text"
	unset __config_text
	CONFIG_SECTION=""
	return 0
}

# config_foreach FUNCTION [TYPE [ARGS...]]: calls FUNCTION SECTION ARGS...
# for every loaded section (of TYPE, when given and not empty), in order.
config_foreach() {
	[ "$#" -ge 1 ] || return 1
	local __function="$1" __type __section __section_type
	shift
	__type="${1:-}"
	[ "$#" -ge 1 ] && shift
	for __section in ${CONFIG_SECTIONS:-}; do
		if [ -n "$__type" ]; then
			config_get __section_type "$__section" TYPE
			[ "$__section_type" = "$__type" ] || continue
		fi
		"$__function" "$__section" "$@"
	done
	return 0
}

# config_list_foreach SECTION OPTION FUNCTION [ARGS...]: calls
# FUNCTION ITEM ARGS... for every item of the list, in order.
config_list_foreach() {
	[ "$#" -ge 3 ] || return 1
	local __section="$1" __option="$2" __function="$3" __length __item __i=1
	shift 3
	config_get __length "$__section" "${__option}_LENGTH" || return 1
	[ -n "$__length" ] || return 0
	while [ "$__i" -le "$__length" ]; do
		config_get __item "$__section" "${__option}_ITEM${__i}"
		"$__function" "$__item" "$@"
		__i=$((__i + 1))
	done
	return 0
}

# The uci_* helpers come with these, as scripts expect.
[ -f /lib/config/uci.sh ] && . /lib/config/uci.sh
