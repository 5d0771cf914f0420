#!/bin/sh
# Modem discovery: finds the modems on the two USB slot ports, writes the
# modem table /var/quil_modems.json and creates the cellular interface
# sections (and their wan zone membership) that do not exist yet.
#
# Slots: LTE1 is the modem on USB root-hub port 2, LTE2 the one on port 1.
#
# Roles come from the modems' usual USB interface layout:
#   EC2x   (2c7c:0125): 0 diagnostics, 1 NMEA, 2 AT port, 3 PPP modem port,
#                       4 network (QMI: wwan device + cdc-wdm control device)
#   EC200T (2c7c:6026): 0+1 network (CDC ECM device), 2 diagnostics,
#                       3 AT port, 4 PPP modem port
# A network device whose interface also carries a cdc-wdm control device is
# a QMI device ("wwan" + "cdc"); any other network device is "ecm". This way
# an EC2x switched to ECM mode is still described correctly.

USB_DEVICES=/sys/bus/usb/devices
MODEM_TABLE=/var/quil_modems.json

say() { echo "quil_modems: $*"; }

# First existing path of the arguments (unmatched globs stay literal), as
# a base name; names with characters a device name never has are ignored.
first_name() {
	for path in "$@"; do
		[ -e "$path" ] || continue
		name=${path##*/}
		case "$name" in
			*[!A-Za-z0-9._-]*) continue ;;
		esac
		echo "$name"
		return 0
	done
	return 1
}

# The bound USB device directly on root-hub port $1 (not behind a hub).
# A device whose driver is already unbound is leaving and counts as absent.
slot_device() {
	for dev in "$USB_DEVICES"/*-"$1"; do
		[ -d "$dev" ] || continue
		case "${dev##*/}" in
			*[.:]*) continue ;;
		esac
		[ -e "$dev/driver" ] || continue
		echo "$dev"
		return 0
	done
	return 1
}

product_name() {
	case "$(cat "$1/idVendor" 2>/dev/null):$(cat "$1/idProduct" 2>/dev/null)" in
		2c7c:0125) echo EC2x ;;
		2c7c:6026) echo EC200T ;;
		*) return 1 ;;
	esac
}

# Fills ecm, wwan, cdc, modem, at for the device in $1 of product $2.
find_roles() {
	ecm="" wwan="" cdc="" modem="" at=""
	case "$2" in
		EC2x) at_if=2 modem_if=3 ;;
		EC200T) at_if=3 modem_if=4 ;;
	esac
	for intf in "$1":*; do
		[ -d "$intf" ] || continue
		number=${intf##*.}
		tty=$(first_name "$intf"/ttyUSB* "$intf"/tty/tty*)
		if [ -n "$tty" ]; then
			[ "$number" = "$at_if" ] && at=$tty
			[ "$number" = "$modem_if" ] && modem=$tty
		fi
		net=$(first_name "$intf"/net/*) || continue
		control=$(first_name "$intf"/usbmisc/cdc-wdm* "$intf"/usb/cdc-wdm*)
		if [ -n "$control" ]; then
			[ -n "$wwan" ] || { wwan=$net; cdc=$control; }
		else
			[ -n "$ecm" ] || ecm=$net
		fi
	done
}

# JSON object text for the slot's entry in the modem table.
slot_entry() {
	entry=""
	for role in ecm wwan cdc modem at; do
		eval "value=\$$role"
		[ -n "$value" ] && entry="$entry\"$role\":\"$value\","
	done
	echo "{$entry\"product\":\"$1\"}"
}

# The wan zone of the firewall gets the interface in its network list.
join_wan_zone() {
	i=0
	while uci -q get "firewall.@zone[$i]" >/dev/null; do
		if [ "$(uci -q get "firewall.@zone[$i].name")" = wan ]; then
			case " $(uci -q get "firewall.@zone[$i].network") " in
				*" $1 "*) ;;
				*) uci add_list "firewall.@zone[$i].network=$1" && firewall_changed=1 ;;
			esac
			return 0
		fi
		i=$((i + 1))
	done
	say "$1: no wan firewall zone to join"
}

# Creates network.$1 for the modem found in the slot, unless it exists.
create_interface() {
	slot=$1 metric=$2
	if uci -q get "network.$slot" >/dev/null; then
		return 0
	fi
	# uci sets options only in a package that exists.
	[ -e /etc/config/network ] || : >/etc/config/network
	if [ -n "$cdc" ]; then
		uci set "network.$slot=interface"
		uci set "network.$slot.proto=qmi"
		[ -n "${wwan:-$ecm}" ] && uci set "network.$slot.ifname=${wwan:-$ecm}"
		uci set "network.$slot.metric=$metric"
		uci set "network.$slot.device=/dev/$cdc"
	elif [ -n "$modem" ]; then
		uci set "network.$slot=interface"
		uci set "network.$slot.proto=cellular"
		uci set "network.$slot.pdptype=IP"
		uci set "network.$slot.ipv6=auto"
		uci set "network.$slot.roaming=2"
		uci set "network.$slot.metric=$metric"
		uci set "network.$slot.device=/dev/$modem"
	else
		say "$slot: no QMI control device and no PPP port, no interface created"
		return 0
	fi
	network_changed=1
	say "$slot: created interface ($(uci -q get "network.$slot.proto"))"
	join_wan_zone "$slot"
}

network_changed="" firewall_changed=""
table=""
for slot in LTE1 LTE2; do
	case $slot in
		LTE1) port=2 metric=50 ;;
		LTE2) port=1 metric=25 ;;
	esac
	product=""
	ecm="" wwan="" cdc="" modem="" at=""
	if dev=$(slot_device "$port") && product=$(product_name "$dev"); then
		find_roles "$dev" "$product"
		say "$slot: $product on USB port $port (at ${at:--}, modem ${modem:--}, wwan ${wwan:--}, cdc ${cdc:--}, ecm ${ecm:--})"
		create_interface "$slot" "$metric"
	else
		product="Not Found"
		say "$slot: no modem on USB port $port"
	fi
	table="$table${table:+,}\"$slot\":$(slot_entry "$product")"
done

[ -n "$network_changed" ] && uci commit network
# The network manager reads its package only when told: new interfaces come
# up now rather than at the next reload. At boot it may still be starting.
if [ -n "$network_changed" ] && /etc/init.d/network enabled 2>/dev/null; then
	ubus -t 5 wait_for network >/dev/null 2>&1 && ubus -t 10 call network reload >/dev/null 2>&1
fi
[ -n "$firewall_changed" ] && uci commit firewall

# Readers may look at any time: replace the table whole. /var is in /tmp,
# where anyone may plant a name: the new table is created afresh under a name
# nobody can know in advance (never through a link), then renamed.
new_table=$(mktemp "$MODEM_TABLE.XXXXXX") || exit 1
if ! { printf '{%s}' "$table" >"$new_table" && chmod 644 "$new_table" && mv -f "$new_table" "$MODEM_TABLE"; }; then
	rm -f "$new_table"
	exit 1
fi
