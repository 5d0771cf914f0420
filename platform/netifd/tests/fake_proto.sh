#!/bin/sh
# Test handler: protocol `fake` behaves as its option `mode` says, and
# records every action in /tmp/fake.INTERFACE ("setup DEVICE", "teardown").
# Protocol `fake_waiting` is the same but waits to be marked available.

# Run as the protocol command of mode "task" (fake.sh task INTERFACE): it
# reports the link itself, as a PPP daemon's address script would, then
# keeps running.
if [ "$1" = task ]; then
	. /lib/netifd/netifd-proto.sh
	proto_init_update "fake-$2" 1
	proto_add_ipv4_address 10.9.0.1 30
	proto_send_update "$2"
	echo $$ >"/tmp/fake.$2.task"
	exec sleep 1000
fi

. ../netifd-proto.sh
init_proto "$@"

fake_options() {
	no_device=1
	proto_config_add_string mode
	proto_config_add_string text
	proto_config_add_int count
	proto_config_add_boolean flag
	proto_config_add_array items
}

proto_fake_init_config() {
	available=1
	fake_options
}

proto_fake_waiting_init_config() {
	fake_options
}

proto_fake_setup() {
	local interface="$1" device="$2" mode text count flag
	json_get_vars mode text count flag
	echo "setup $device" >>"/tmp/fake.$interface"
	printf '%s' "$text" >"/tmp/fake.$interface.text"
	printf '%s|%s' "$count" "$flag" >"/tmp/fake.$interface.typed"
	case "$mode" in
	up)
		proto_init_update "fake-$interface" 1
		proto_add_ipv4_address 10.0.0.1 24
		proto_add_ipv4_address 10.0.1.1 16
		proto_send_update "$interface"
		;;
	error)
		proto_notify_error "$interface" CONNECT_FAILED NO_DEVICE
		return 1
		;;
	block)
		proto_notify_error "$interface" PIN_FAILED
		proto_block_restart "$interface"
		return 1
		;;
	unavailable)
		proto_set_available "$interface" 0
		return 1
		;;
	silent) ;;
	crash) kill -9 $$ ;;
	hang)
		echo $$ >"/tmp/fake.$interface.pid"
		sleep 1000
		;;
	task) proto_run_command "$interface" /bin/sh /lib/netifd/proto/fake.sh task "$interface" ;;
	bad_update)
		proto_init_update "fake-$interface" 1
		proto_add_ipv4_address 10.0.0.300 24
		proto_send_update "$interface"
		echo "update status $?" >>"/tmp/fake.$interface"
		;;
	esac
}

proto_fake_teardown() {
	echo teardown >>"/tmp/fake.$1"
	proto_kill_command "$1"
}

proto_fake_waiting_setup() { proto_fake_setup "$@"; }
proto_fake_waiting_teardown() { proto_fake_teardown "$@"; }

add_protocol fake
add_protocol fake_waiting
