#!/bin/sh
# Protocol `cellular`: a PPP data link over the modem's serial port.
#
# Set-up: the modem port (`device`, through symbolic links) must exist, else
# the interface is unavailable; `delay` seconds of grace for the modem; the
# SIM PIN (`pincode`) through gcom, whose failure blocks restarts until the
# next ifup; then pppd on the port, which dials with cellular.chat. The APN,
# PDP type, roaming value and dial number reach chat as environment values
# (pppd's `set`), never through a shell command line.

. ../netifd-proto.sh
init_proto "$@"

CELLULAR_CHAT=/etc/chatscripts/cellular.chat
CELLULAR_PPPD=/lib/netifd/cellular-pppd
PIN_SCRIPT=/etc/gcom/setpin.gcom

proto_cellular_init_config() {
	available=1
	no_device=1
	proto_config_add_string device
	proto_config_add_string apn
	proto_config_add_string pincode
	proto_config_add_int delay
	proto_config_add_string dialnumber
	proto_config_add_string pdptype
	proto_config_add_string roaming
	proto_config_add_string service
	proto_config_add_string username
	proto_config_add_string password
	proto_config_add_string ipv6
	proto_config_add_boolean defaultroute
	proto_config_add_int metric
	proto_config_add_boolean peerdns
	proto_config_add_array dns
	proto_config_add_string keepalive
	proto_config_add_int demand
}

# chat reads backslash escapes in what it sends: doubling each backslash
# makes it send the value as it stands.
cellular_chat_value() {
	printf '%s' "$1" | sed 's/\\/\\\\/g'
}

# pppd's command line is built word by word in the positional parameters,
# so no value is ever split or read again by a shell.
proto_cellular_setup() {
	local interface="$1"
	local device apn pincode delay dialnumber pdptype roaming service
	local username password ipv6 defaultroute metric peerdns keepalive demand
	json_get_vars device apn pincode delay dialnumber pdptype roaming service
	json_get_vars username password ipv6 defaultroute metric peerdns keepalive demand

	local port
	port=$(readlink -f "$device" 2>/dev/null)
	if [ -z "$device" ] || [ -z "$port" ] || [ ! -e "$port" ]; then
		echo "modem device ${device:-(none)} does not exist"
		proto_set_available "$interface" 0
		return 1
	fi

	[ -n "$delay" ] && sleep "$delay"

	if [ -n "$pincode" ]; then
		if ! PINCODE="$pincode" gcom -s -d "$port" "$PIN_SCRIPT"; then
			echo "the SIM did not take the PIN"
			proto_notify_error "$interface" PIN_FAILED
			proto_block_restart "$interface"
			return 1
		fi
	fi

	# pppd logs to the system log at its own levels; `nolog` keeps it from
	# writing each message to its standard output too, which the network
	# manager would log a second time, every one at info level.
	set -- "$interface" "$port" 921600 crtscts nodetach noauth noipdefault nolog \
		ifname "cellular-$interface" ipparam "$interface" \
		ip-up-script /lib/netifd/cellular-ppp-up ip-down-script /lib/netifd/cellular-ppp-down \
		set "APN=$(cellular_chat_value "$apn")" \
		set "PDPTYPE=$(cellular_chat_value "$pdptype")" \
		set "ROAMING=$(cellular_chat_value "$roaming")" \
		set "DIALNUMBER=$(cellular_chat_value "${dialnumber:-*99***1#}")" \
		connect "/usr/sbin/chat -t 10 -E -v -f $CELLULAR_CHAT"

	[ -n "$username" ] && set -- "$@" user "$username"
	case "$ipv6" in
	0) set -- "$@" noipv6 ;;
	*) set -- "$@" +ipv6 ;;
	esac
	if [ "$defaultroute" = 0 ]; then
		set -- "$@" nodefaultroute
	else
		set -- "$@" defaultroute
		[ -n "$metric" ] && set -- "$@" defaultroute-metric "$metric"
	fi
	[ "$peerdns" = 0 ] || set -- "$@" usepeerdns
	local failures interval
	failures=${keepalive%%[ ,]*}
	interval=${keepalive#*[ ,]}
	[ "$interval" = "$keepalive" ] && interval=5
	if [ -n "$keepalive" ] && [ "${failures:-0}" -gt 0 ] 2>/dev/null; then
		set -- "$@" lcp-echo-failure "$failures" lcp-echo-interval "$interval"
	fi
	[ -n "$demand" ] && [ "$demand" -gt 0 ] && set -- "$@" demand idle "$demand"

	# The password reaches pppd through a file descriptor, never its command line.
	if [ -n "$password" ]; then
		local secret="/var/run/cellular-$interface.secret"
		(umask 077 && printf '%s' "$password" >"$secret") || return 1
		set -- "$@" plugin passwordfd.so passwordfd 3
	fi

	proto_run_command "$interface" "$CELLULAR_PPPD" "$@"
}

proto_cellular_teardown() {
	local interface="$1"
	rm -f "/var/run/cellular-$interface.secret"
	proto_kill_command "$interface"
}

add_protocol cellular
