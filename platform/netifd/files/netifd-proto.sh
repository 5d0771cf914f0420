# Shell side of the network manager's protocol handlers.
#
# A handler is a script in /lib/netifd/proto/ that the manager runs from
# that directory:
#
#   . ../netifd-proto.sh
#   init_proto "$@"
#
#   proto_foo_init_config() {
#   	available=1       # interfaces are available at once
#   	no_device=1       # the protocol makes its own device
#   	proto_config_add_string apn
#   	proto_config_add_int delay
#   }
#   proto_foo_setup() {
#   	local interface="$1" device="$2" apn delay
#   	json_get_vars apn delay
#   	...
#   	proto_init_update "foo-$interface" 1
#   	proto_add_ipv4_address 10.0.0.2 24
#   	proto_send_update "$interface"
#   }
#   proto_foo_teardown() { proto_kill_command "$1"; }
#
#   add_protocol foo
#
# The manager calls a handler as
#   HANDLER '' dump                                  (each protocol's description)
#   HANDLER PROTO setup|teardown INTERFACE CONFIG DEVICE
# where CONFIG holds the interface's options as a JSON object, typed as the
# protocol declared them; setup and teardown find it loaded (json_get_vars).
# Everything a handler tells the manager goes to the bus method
# network.interface.INTERFACE notify_proto as JSON built with jshn, so the
# values it carries are never re-read by a shell.

. /usr/share/libubox/jshn.sh

init_proto() {
	_proto_name="$1"
	_proto_action="$2"
	_proto_interface="$3"
	_proto_config="$4"
	_proto_device="$5"
}

# proto_config_add_TYPE NAME[:DATATYPE]: declares an option of the protocol
# (inside proto_NAME_init_config); a datatype after the colon is not checked.
_proto_config_add() {
	_proto_options="${_proto_options:+$_proto_options }${2%%:*}:$1"
}
proto_config_add_string() { _proto_config_add string "$1"; }
proto_config_add_int() { _proto_config_add int "$1"; }
proto_config_add_boolean() { _proto_config_add boolean "$1"; }
proto_config_add_array() { _proto_config_add array "$1"; }

# Runs "$@" on the jshn document of namespace netifd_proto, so that the
# interface's configuration stays loaded in the handler's own document.
_proto_in_namespace() {
	local _proto_caller_ns _proto_status
	json_set_namespace netifd_proto _proto_caller_ns
	"$@"
	_proto_status=$?
	json_set_namespace "$_proto_caller_ns"
	return $_proto_status
}

_proto_describe() {
	local option
	json_init
	json_add_string name "$1"
	json_add_boolean available "$available"
	json_add_boolean no_device "$no_device"
	json_add_array config
	for option in $_proto_options; do
		json_add_array ""
		json_add_string "" "${option%:*}"
		json_add_string "" "${option##*:}"
		json_close_array
	done
	json_close_array
	json_dump
	json_cleanup
}

_proto_dump() {
	local available=0 no_device=0 _proto_options=""
	"proto_$1_init_config"
	_proto_in_namespace _proto_describe "$1"
}

_proto_run_action() {
	local handler="proto_$1_$_proto_action"
	json_load "$_proto_config" || return 1
	command -v "$handler" >/dev/null 2>&1 || return 0
	"$handler" "$_proto_interface" "$_proto_device"
}

# add_protocol NAME: the script provides protocol NAME. For a setup or
# teardown of NAME the script ends here, with the status of the action.
add_protocol() {
	case "$_proto_action" in
	dump) _proto_dump "$1" ;;
	setup | teardown)
		[ "$1" = "$_proto_name" ] || return 0
		_proto_run_action "$1"
		exit
		;;
	esac
}

# Sends the document of the netifd_proto namespace to interface $1.
_proto_send() {
	ubus call "network.interface.$1" notify_proto "$(json_dump)"
}

_proto_notify() {
	local interface="$1"
	shift
	json_init
	"$@"
	_proto_send "$interface"
}

# proto_init_update DEVICE UP: starts a report of the link (UP 1 or 0) on
# layer-3 device DEVICE; proto_send_update INTERFACE sends it.
_proto_init_update() {
	json_init
	json_add_string action update
	json_add_string ifname "$1"
	json_add_boolean up "$2"
	json_add_array ipv4-address
	json_close_array
}
proto_init_update() { _proto_in_namespace _proto_init_update "$@"; }

# proto_add_ipv4_address ADDRESS MASK_LENGTH: one address of the report.
_proto_add_ipv4_address() {
	json_select ipv4-address
	json_add_object ""
	json_add_string address "$1"
	json_add_string mask "${2:-32}"
	json_close_object
	json_select ..
}
proto_add_ipv4_address() { _proto_in_namespace _proto_add_ipv4_address "$@"; }

proto_send_update() { _proto_in_namespace _proto_send "$1"; }

# proto_notify_error INTERFACE CODE...: error codes for the interface's status.
_proto_error_codes() {
	local code
	json_add_string action error
	json_add_array codes
	for code in "$@"; do
		json_add_string "" "$code"
	done
	json_close_array
}
proto_notify_error() {
	local interface="$1"
	shift
	_proto_in_namespace _proto_notify "$interface" _proto_error_codes "$@"
}

# proto_block_restart INTERFACE: after this run fails, the interface stays
# down until the next ifup.
proto_block_restart() { _proto_in_namespace _proto_notify "$1" json_add_string action block_restart; }

# proto_set_available INTERFACE 0|1
_proto_available() {
	json_add_string action available
	json_add_boolean available "$1"
}
proto_set_available() { _proto_in_namespace _proto_notify "$1" _proto_available "$2"; }

# proto_run_command INTERFACE PROGRAM [ARG...]: the manager runs the
# protocol's command; when it ends, the link is down.
_proto_command() {
	local word
	json_add_string action run
	json_add_array command
	for word in "$@"; do
		json_add_string "" "$word"
	done
	json_close_array
}
proto_run_command() {
	local interface="$1"
	shift
	_proto_in_namespace _proto_notify "$interface" _proto_command "$@"
}

# proto_kill_command INTERFACE [SIGNAL_NUMBER]: signals the protocol's
# command (SIGTERM by default).
_proto_kill() {
	json_add_string action kill
	[ -z "$1" ] || json_add_int signal "$1"
}
proto_kill_command() { _proto_in_namespace _proto_notify "$1" _proto_kill "$2"; }
