#!/bin/sh
# Protocol `qmi`: a data session through the modem's QMI control device
# (`device`, /dev/cdc-wdmN) on the modem's network device.
#
# Set-up: the control device must exist, else the interface is unavailable;
# `delay` seconds of grace; wait for the SIM to initialise; write the PDP
# profile and roaming service into the module through its own AT port
# (setquectelprofile.gcom; its result does not stop the set-up); the PIN
# check (PIN_FAILED blocks restarts until the next ifup); a client of the
# data service (NO_CID) and the data session (CALL_FAILED); then the link is
# reported with the session's IPv4 settings.

. ../netifd-proto.sh
init_proto "$@"

MODEM_TABLE=/var/quil_modems.json
PROFILE_SCRIPT=/etc/gcom/setquectelprofile.gcom
SIM_WAIT_SECONDS=10

proto_qmi_init_config() {
	available=1
	no_device=1
	proto_config_add_string device
	proto_config_add_string apn
	proto_config_add_string pincode
	proto_config_add_string auth
	proto_config_add_string username
	proto_config_add_string password
	proto_config_add_string ipv6
	proto_config_add_int delay
	proto_config_add_int mtu
	proto_config_add_string pdptype
	proto_config_add_string roaming
}

qmi_state_file() { echo "/var/run/qmi-$1.session"; }

# The network device of control device $1 (both sit on one USB interface).
qmi_network_device() {
	local control="${1##*/}" interface name
	for interface in /sys/bus/usb/devices/*/usbmisc/"$control" /sys/bus/usb/devices/*/usb/"$control"; do
		[ -e "$interface" ] || continue
		for name in "${interface%/*/*}"/net/*; do
			[ -e "$name" ] && { echo "${name##*/}"; return 0; }
		done
	done
	return 1
}

# The AT port of the modem whose QMI control device is $1, from the modem
# table: each slot's own port, so one modem is never set up through another's.
qmi_at_port() {
	local control="${1##*/}" slot cdc at
	[ -f "$MODEM_TABLE" ] || return 1
	json_set_namespace qmi_table _qmi_caller_ns
	json_load "$(cat "$MODEM_TABLE")" || { json_set_namespace "$_qmi_caller_ns"; return 1; }
	for slot in LTE1 LTE2; do
		cdc="" at=""
		if json_select "$slot" 2>/dev/null; then
			json_get_vars cdc at
			json_select ..
		fi
		[ -n "$cdc" ] && [ "$cdc" = "$control" ] && [ -n "$at" ] && break
		at=""
	done
	json_cleanup
	json_set_namespace "$_qmi_caller_ns"
	[ -n "$at" ] && echo "/dev/$at"
}

# The value of member $2 of the one-line JSON object $1.
qmi_member() {
	local value
	json_set_namespace qmi_answer _qmi_caller_ns
	json_load "$1" 2>/dev/null && json_get_var value "$2"
	json_cleanup
	json_set_namespace "$_qmi_caller_ns"
	printf '%s' "$value"
}

# Prefix length of dotted netmask $1.
qmi_prefix_length() {
	local length=0 part
	local IFS=.
	for part in $1; do
		case $part in
		255) length=$((length + 8)) ;;
		254) length=$((length + 7)) ;;
		252) length=$((length + 6)) ;;
		248) length=$((length + 5)) ;;
		240) length=$((length + 4)) ;;
		224) length=$((length + 3)) ;;
		192) length=$((length + 2)) ;;
		128) length=$((length + 1)) ;;
		esac
	done
	echo $length
}

qmi_set_profile() {
	local at="$1" context auth_type
	case "$pdptype" in
	ipv6) context=2 ;;
	ipv4v6) context=3 ;;
	*) context=1 ;;
	esac
	case "$auth" in
	pap) auth_type=1 ;;
	chap) auth_type=2 ;;
	both) auth_type=3 ;;
	*) auth_type=0 ;;
	esac
	CONTEXT_TYPE="$context" APN="$apn" USERNAME="$username" PASSWORD="$password" \
		AUTH="$auth_type" ROAMING="$roaming" gcom -s -d "$at" "$PROFILE_SCRIPT" ||
		echo "the modem profile was not set (status $?); going on"
}

proto_qmi_setup() {
	local interface="$1"
	local device apn pincode auth username password ipv6 delay mtu pdptype roaming
	json_get_vars device apn pincode auth username password ipv6 delay mtu pdptype roaming

	local control ifname
	control=$(readlink -f "$device" 2>/dev/null)
	if [ -z "$device" ] || [ -z "$control" ] || [ ! -e "$control" ]; then
		echo "control device ${device:-(none)} does not exist"
		proto_set_available "$interface" 0
		return 1
	fi
	ifname=$(qmi_network_device "$device")
	if [ -z "$ifname" ]; then
		echo "no network device belongs to $device"
		proto_set_available "$interface" 0
		return 1
	fi

	[ -n "$delay" ] && sleep "$delay"

	local tries=0 pin_status
	until pin_status=$(uqmi -s -d "$control" --get-pin-status); do
		tries=$((tries + 1))
		if [ $tries -ge $SIM_WAIT_SECONDS ]; then
			echo "the SIM did not initialise"
			break
		fi
		sleep 1
	done

	local at
	if at=$(qmi_at_port "$device"); then
		qmi_set_profile "$at"
	else
		echo "no AT port for $device in the modem table: profile not set"
	fi

	case "$(qmi_member "$pin_status" pin1_status)" in
	not_verified)
		if [ -z "$pincode" ] || ! uqmi -s -d "$control" --verify-pin1 "$pincode" >/dev/null; then
			echo "the SIM did not take the PIN"
			proto_notify_error "$interface" PIN_FAILED
			proto_block_restart "$interface"
			return 1
		fi
		;;
	esac

	local cid handle family=ipv4
	if ! cid=$(uqmi -s -d "$control" --get-client-id wds); then
		proto_notify_error "$interface" NO_CID
		return 1
	fi
	case "$pdptype" in
	ipv6) family=ipv6 ;;
	ipv4v6) family=unspecified ;;
	esac
	if ! handle=$(uqmi -s -d "$control" --set-client-id "wds,$cid" --start-network \
		--apn "$apn" --auth-type "${auth:-none}" --username "$username" --password "$password" \
		--ip-family "$family"); then
		echo "data session refused: $handle"
		uqmi -s -d "$control" --set-client-id "wds,$cid" --release-client-id wds >/dev/null
		proto_notify_error "$interface" CALL_FAILED
		return 1
	fi
	printf '%s %s\n' "$cid" "$handle" >"$(qmi_state_file "$interface")"

	local settings ipv4 address subnet
	settings=$(uqmi -s -d "$control" --set-client-id "wds,$cid" --get-current-settings)
	json_set_namespace qmi_answer _qmi_caller_ns
	json_load "$settings" 2>/dev/null && json_select ipv4 2>/dev/null && {
		json_get_var address ip
		json_get_var subnet subnet
	}
	json_cleanup
	json_set_namespace "$_qmi_caller_ns"

	proto_init_update "$ifname" 1
	[ -n "$address" ] && proto_add_ipv4_address "$address" "$(qmi_prefix_length "$subnet")"
	proto_send_update "$interface"
}

proto_qmi_teardown() {
	local interface="$1" device cid handle state
	json_get_vars device
	state=$(qmi_state_file "$interface")
	if [ -f "$state" ]; then
		read -r cid handle <"$state"
		uqmi -s -d "$device" --set-client-id "wds,$cid" --stop-network "$handle" >/dev/null
		uqmi -s -d "$device" --set-client-id "wds,$cid" --release-client-id wds >/dev/null
		rm -f "$state"
	fi
}

add_protocol qmi
