# Instance helpers of the start-script framework: they build the service's
# description as JSON (jshn) and hand it to procd over the bus, so argument
# values travel as JSON strings and are never re-read by a shell. The
# description lives in jshn namespace "procd": a script's own jshn use
# between the helpers does not disturb it, nor the other way round.

. /usr/share/libubox/jshn.sh

# Runs "$@" in the procd namespace; the caller's namespace is in
# $_procd_caller_ns meanwhile.
_procd_in_namespace() {
	local _procd_caller_ns _procd_status
	json_set_namespace procd _procd_caller_ns
	"$@"
	_procd_status=$?
	json_set_namespace "$_procd_caller_ns"
	return $_procd_status
}

_procd_call() {
	ubus call service "$1" "$(json_dump)"
}

# procd_open_service NAME [SCRIPT]
_procd_open_service() {
	_procd_instance_seq=0
	_procd_trigger_depth=0
	json_init
	json_add_string name "$1"
	[ -n "$2" ] && json_add_string script "$2"
	json_add_object instances
}

# procd_close_service [set|add]: adds the service's triggers and sends it.
_procd_close_service() {
	json_close_object
	procd_open_trigger
	# the script's own code runs in its own namespace
	json_set_namespace "$_procd_caller_ns"
	service_triggers
	json_set_namespace procd
	procd_close_trigger
	_procd_call "${1:-set}"
	json_cleanup
}

# procd_open_instance [NAME]: default names instance1, instance2, ...
_procd_open_instance() {
	_procd_instance_seq=$((_procd_instance_seq + 1))
	json_add_object "${1:-instance$_procd_instance_seq}"
}

_procd_close_instance() {
	json_close_object
}

# Adds the values of a parameter to the current (just opened) container.
_procd_add_values() {
	local type="$1" value
	shift
	case "$type" in
	env|data)
		for value in "$@"; do
			json_add_string "${value%%=*}" "${value#*=}"
		done
		;;
	*)
		for value in "$@"; do
			json_add_string "" "$value"
		done
		;;
	esac
}

_procd_open_param() {
	case "$1" in
	env|data) json_add_object "$1" ;;
	*) json_add_array "$1" ;;
	esac
}

# procd_set_param TYPE VALUE...: command, env (KEY=VALUE...), respawn
# [threshold timeout retry], stdout/stderr (1/0), file (paths), pidfile, ...
_procd_set_param() {
	local type="$1"
	shift
	case "$type" in
	stdout|stderr)
		json_add_boolean "$type" "$1"
		;;
	pidfile|user)
		json_add_string "$type" "$1"
		;;
	respawn)
		_procd_open_param respawn
		json_add_string "" "${1:-3600}"
		json_add_string "" "${2:-5}"
		json_add_string "" "${3:-5}"
		json_close_array
		;;
	*)
		_procd_open_param "$type"
		_procd_add_values "$type" "$@"
		json_close_array
		;;
	esac
}

# procd_append_param TYPE VALUE...: adds values to a list parameter.
_procd_append_param() {
	local type="$1"
	shift
	if json_select "$type"; then
		_procd_add_values "$type" "$@"
		json_select ..
	else
		procd_set_param "$type" "$@"
	fi
}

_procd_open_trigger() {
	_procd_trigger_depth=$((${_procd_trigger_depth:-0} + 1))
	[ "$_procd_trigger_depth" -gt 1 ] && return 0
	json_add_array triggers
}

_procd_close_trigger() {
	_procd_trigger_depth=$((${_procd_trigger_depth:-1} - 1))
	[ "$_procd_trigger_depth" -lt 1 ] || return 0
	json_close_array
}

# A trigger: run COMMAND after an EVENT whose data member FIELD is VALUE
# (procd waits a second, so that a burst of events runs it once).
_procd_add_trigger_rule() {
	local event="$1" field="$2" value="$3" arg
	shift 3
	json_add_array
	json_add_string "" "$event"
	json_add_array
	json_add_string "" if
	json_add_array
	json_add_string "" eq
	json_add_string "" "$field"
	json_add_string "" "$value"
	json_close_array
	json_add_array
	json_add_string "" run_script
	for arg in "$@"; do
		json_add_string "" "$arg"
	done
	json_close_array
	json_close_array
	json_add_int "" 1000
	json_close_array
}

# procd_add_config_trigger EVENT PACKAGE COMMAND...
_procd_add_config_trigger() {
	local event="$1" package="$2"
	shift 2
	_procd_add_trigger_rule "$event" package "$package" "$@"
}

# procd_add_interface_trigger EVENT INTERFACE COMMAND... (EVENT such as
# "interface.*", sent by the network manager)
_procd_add_interface_trigger() {
	local event="$1" interface="$2"
	shift 2
	_procd_add_trigger_rule "$event" interface "$interface" "$@"
}

# procd_add_reload_trigger PACKAGE...: reload this service when one of the
# UCI packages changes.
_procd_add_reload_trigger() {
	local name package
	name="$(_rc_name)"
	procd_open_trigger
	for package in "$@"; do
		procd_add_config_trigger config.change "$package" "/etc/init.d/$name" reload
	done
	procd_close_trigger
}

# procd_kill SERVICE [INSTANCE]: stops the service (or one instance).
_procd_kill() {
	json_init
	json_add_string name "$1"
	[ -n "$2" ] && json_add_string instance "$2"
	_procd_call delete >/dev/null 2>&1
	json_cleanup
	return 0
}

# procd_running SERVICE [INSTANCE]
_procd_running() {
	local reply names name state running=1 service="$1" instance="$2"
	json_init
	json_add_string name "$service"
	reply="$(_procd_call list 2>/dev/null)" || return 1
	json_load "$reply" || return 1
	if json_select "$service" && json_select instances; then
		json_get_keys names
		for name in $names; do
			[ -z "$instance" ] || [ "$name" = "$instance" ] || continue
			json_select "$name" || continue
			json_get_var state running
			json_select ..
			[ "$state" = 1 ] && running=0
		done
	fi
	json_cleanup
	return $running
}

for _procd_fn in open_service close_service open_instance close_instance set_param append_param open_trigger close_trigger add_config_trigger add_interface_trigger add_reload_trigger kill running; do
	eval "procd_$_procd_fn() { _procd_in_namespace _procd_$_procd_fn \"\$@\"; }"
done
unset _procd_fn
