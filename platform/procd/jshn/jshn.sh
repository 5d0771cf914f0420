# JSON in shell scripts.
#
# A document lives in exported shell variables so that the helper `jshn -w`
# can turn it back into JSON. Containers are named <ns>J0 (the top one),
# <ns>J1, ..., where <ns> is the namespace ($JSON_PREFIX, normally empty:
# see json_set_namespace); for a container C:
#   T_C  "object" or "array"       K_C  its member names, in order
#   C_C  member count              P_C  its parent container
# and for a member named M of C:
#   V_C_M  the value (for an object or array: the child container's name)
#   T_C_M  string, int, boolean, double, null, object or array
#   N_C_M  the key, when it is not itself usable in a variable name
# Keys made only of letters, digits and "_" (not leading) are used as M
# directly; other keys get a generated name "_N". Values are only ever
# assigned and expanded, never evaluated, so any text round-trips.

# Sets shell variable $1 to the value of the variable named $2.
_jshn_get() {
	eval "$1=\"\${$2}\""
}

# Moves the first blank-separated word of $__rest into $__n (the caller's
# locals); 1 when none is left. Independent of IFS.
_jshn_next() {
	[ -n "$__rest" ] || return 1
	__n="${__rest%% *}"
	if [ "$__n" = "$__rest" ]; then
		__rest=
	else
		__rest="${__rest#* }"
	fi
}

_jshn_isset() {
	eval "[ -n \"\${$1+x}\" ]"
}

# Member name for key $2 in container $1, into _jshn_name; 1 when absent.
_jshn_lookup() {
	local __c="$1" __k="$2" __n __key __rest
	case "$__k" in
	''|_*|*[!A-Za-z0-9_]*) ;;
	*)
		_jshn_name="$__k"
		_jshn_isset "T_${__c}_${__k}"
		return
		;;
	esac
	_jshn_get __n "K_$__c"
	__rest="$__n"
	while _jshn_next; do
		case "$__n" in _*) ;; *) continue ;; esac
		_jshn_get __key "N_${__c}_${__n}"
		if [ "$__key" = "$__k" ]; then
			_jshn_name="$__n"
			return 0
		fi
	done
	return 1
}

# Key of member $3 of container $2 (in an array, its index) into variable $1.
_jshn_key() {
	if _jshn_isset "N_${2}_${3}"; then
		_jshn_get "$1" "N_${2}_${3}"
	else
		eval "$1=\"\$3\""
	fi
}

# Container that member key $2 of container $1 holds, into _jshn_child; 1
# when the member is absent or not an object or array.
_jshn_child() {
	local __t
	_jshn_lookup "$1" "$2" || return 1
	_jshn_get __t "T_${1}_${_jshn_name}"
	case "$__t" in object|array) ;; *) return 1 ;; esac
	_jshn_get _jshn_child "V_${1}_${_jshn_name}"
}

# Removes container $1 and everything below it.
_jshn_drop() {
	local __c="$1" __names __n __t __v __rest
	_jshn_get __names "K_$__c"
	__rest="$__names"
	while _jshn_next; do
		_jshn_get __t "T_${__c}_${__n}"
		case "$__t" in
		object|array)
			_jshn_get __v "V_${__c}_${__n}"
			_jshn_drop "$__v"
			;;
		esac
		unset "V_${__c}_${__n}" "T_${__c}_${__n}" "N_${__c}_${__n}"
	done
	unset "K_$__c" "T_$__c" "C_$__c" "P_$__c"
}

# Adds (or replaces) member key $2 of type $1 with value $3 in the current
# container; in an array the key is ignored and the value appended.
_jshn_add() {
	local __type="$1" __key="$2" __value="$3" __c="$JSON_CUR" __ct __count __names __old
	_jshn_get __ct "T_$__c"
	_jshn_get __count "C_$__c"
	_jshn_get __names "K_$__c"
	if [ "$__ct" = array ]; then
		__count=$((__count + 1))
		_jshn_name="$__count"
		export "K_$__c=${__names:+$__names }$__count"
		eval "C_$__c=\$__count"
	elif _jshn_lookup "$__c" "$__key"; then
		_jshn_get __old "T_${__c}_${_jshn_name}"
		case "$__old" in
		object|array)
			_jshn_get __old "V_${__c}_${_jshn_name}"
			_jshn_drop "$__old"
			;;
		esac
	else
		case "$__key" in
		''|_*|*[!A-Za-z0-9_]*)
			JSON_SEQ=$((JSON_SEQ + 1))
			_jshn_name="_$JSON_SEQ"
			export "N_${__c}_${_jshn_name}=$__key"
			;;
		*) _jshn_name="$__key" ;;
		esac
		export "K_$__c=${__names:+$__names }$_jshn_name"
		eval "C_$__c=\$((__count + 1))"
	fi
	export "T_${__c}_${_jshn_name}=$__type"
	export "V_${__c}_${_jshn_name}=$__value"
}

_jshn_open() {
	local __type="$1" __key="$2" __parent="$JSON_CUR" __child
	JSON_SEQ=$((JSON_SEQ + 1))
	__child="${JSON_PREFIX}J$JSON_SEQ"
	_jshn_add "$__type" "$__key" "$__child"
	export "T_$__child=$__type" "K_$__child="
	eval "C_$__child=0 P_$__child=\$__parent"
	JSON_CUR="$__child"
}

_jshn_close() {
	local __p
	_jshn_get __p "P_$JSON_CUR"
	[ -n "$__p" ] && JSON_CUR="$__p"
	return 0
}

json_cleanup() {
	_jshn_isset "T_${JSON_PREFIX}J0" && _jshn_drop "${JSON_PREFIX}J0"
	unset JSON_CUR JSON_SEQ
	return 0
}

json_init() {
	json_cleanup
	JSON_SEQ=0
	JSON_CUR="${JSON_PREFIX}J0"
	export "T_$JSON_CUR=object" "K_$JSON_CUR="
	eval "C_$JSON_CUR=0"
}

# json_set_namespace NAME [VAR]: switch to the document of namespace NAME
# (letters, digits, "_"; empty: the default one), so that a library can
# build its own document while the caller's stays untouched; VAR receives
# the namespace left.
json_set_namespace() {
	local __old="$JSON_PREFIX"
	[ -n "$2" ] && eval "$2=\"\$__old\""
	eval "_jshn_cur_${__old:-_}=\"\$JSON_CUR\" _jshn_seq_${__old:-_}=\"\$JSON_SEQ\""
	JSON_PREFIX="$1"
	eval "JSON_CUR=\"\${_jshn_cur_${1:-_}}\" JSON_SEQ=\"\${_jshn_seq_${1:-_}}\""
	[ -n "$JSON_CUR" ] || JSON_CUR="${JSON_PREFIX}J0"
	[ -n "$JSON_SEQ" ] || JSON_SEQ=0
	return 0
}

json_add_string() { _jshn_add string "$1" "$2"; }
json_add_int() { _jshn_add int "$1" "$2"; }
json_add_double() { _jshn_add double "$1" "$2"; }
json_add_null() { _jshn_add null "$1" ""; }
json_add_boolean() {
	case "$2" in
	1|true|on|yes) _jshn_add boolean "$1" 1 ;;
	*) _jshn_add boolean "$1" 0 ;;
	esac
}
json_add_object() { _jshn_open object "$1"; }
json_add_array() { _jshn_open array "$1"; }
json_close_object() { _jshn_close; }
json_close_array() { _jshn_close; }

# json_dump [-i]: the document as JSON text (-i: indented).
json_dump() {
	jshn ${JSON_PREFIX:+-p "$JSON_PREFIX"} "$@" -w
}

# Replaces the document with what `jshn $1 $2` reads (-r: text, -R: file).
_jshn_load() {
	local __code
	json_init
	__code="$(jshn ${JSON_PREFIX:+-p "$JSON_PREFIX"} "$1" "$2")" || return 1
	json_cleanup
	eval "$__code"
}

json_load() { _jshn_load -r "$1"; }
json_load_file() { _jshn_load -R "$1"; }

# json_get_var VAR KEY [DEFAULT]: member KEY of the current container (for
# an object or array, the handle json_select takes); 1 when absent and no
# default is given.
json_get_var() {
	if _jshn_lookup "$JSON_CUR" "$2"; then
		_jshn_get "$1" "V_${JSON_CUR}_${_jshn_name}"
		return 0
	fi
	eval "$1=\"\$3\""
	[ $# -ge 3 ]
}

# json_get_vars KEY[:DEFAULT]...: each into the shell variable of that name.
json_get_vars() {
	local __arg __key
	for __arg in "$@"; do
		__key="${__arg%%:*}"
		if [ "$__key" = "$__arg" ]; then
			json_get_var "$__key" "$__key"
		else
			json_get_var "$__key" "$__key" "${__arg#*:}"
		fi
	done
	return 0
}

json_get_type() {
	if _jshn_lookup "$JSON_CUR" "$2"; then
		_jshn_get "$1" "T_${JSON_CUR}_${_jshn_name}"
		return 0
	fi
	eval "$1="
	return 1
}

# json_get_keys VAR [KEY]: the keys (array: the indexes) of the current
# container or of its member KEY, blank-separated.
json_get_keys() {
	local __c="$JSON_CUR" __names __n __k __rest __keys=
	if [ $# -ge 2 ]; then
		_jshn_child "$__c" "$2" || { eval "$1="; return 1; }
		__c="$_jshn_child"
	fi
	_jshn_get __names "K_$__c"
	__rest="$__names"
	while _jshn_next; do
		_jshn_key __k "$__c" "$__n"
		__keys="${__keys:+$__keys }$__k"
	done
	eval "$1=\"\$__keys\""
}

# json_select [KEY | ..]: make member KEY (an object or array) the current
# container; ".." goes up one level, no argument to the top.
json_select() {
	if [ $# -eq 0 ]; then
		JSON_CUR="${JSON_PREFIX}J0"
		return 0
	fi
	if [ "$1" = ".." ]; then
		_jshn_close
		return 0
	fi
	_jshn_child "$JSON_CUR" "$1" || return 1
	JSON_CUR="$_jshn_child"
}

# json_for_each_item FUNCTION KEY [ARGS...]: calls FUNCTION VALUE KEY ARGS
# for every member of the object or array KEY (for a scalar: once, key empty).
json_for_each_item() {
	[ $# -ge 2 ] || return 0
	local __f="$1" __target="$2" __t __c __names __n __k __v __rest
	shift 2
	json_get_type __t "$__target" || return 0
	case "$__t" in
	object|array)
		json_get_var __c "$__target"
		_jshn_get __names "K_$__c"
		__rest="$__names"
		while _jshn_next; do
			_jshn_key __k "$__c" "$__n"
			_jshn_get __v "V_${__c}_${__n}"
			"$__f" "$__v" "$__k" "$@"
		done
		;;
	*)
		json_get_var __v "$__target"
		"$__f" "$__v" "" "$@"
		;;
	esac
}
