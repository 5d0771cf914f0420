# Shell helpers of the IPsec scripts (the config writer and the event
# hooks), sourced from /lib/functions/ipsec.sh.

# ipsec_interface_subnets INTERFACE: the IPv4 subnets (NETWORK/LENGTH, one
# per line) of a network interface as the network manager runs it; nothing
# while it is down or unknown, or for a name that is not an interface name.
ipsec_interface_subnets() (
	case "$1" in
	"" | *[!A-Za-z0-9_]*) exit 0 ;;
	esac
	. /usr/share/libubox/jshn.sh
	status="$(ubus call "network.interface.$1" status 2>/dev/null)" || exit 0
	json_load "$status" 2>/dev/null || exit 0
	json_select ipv4-address 2>/dev/null || exit 0
	json_get_keys keys
	for key in $keys; do
		json_select "$key" || continue
		json_get_var address address
		json_get_var mask mask
		json_select ..
		case "$address" in
		*[!0-9.]* | "") continue ;;
		esac
		case "$mask" in
		*[!0-9]* | "") continue ;;
		esac
		[ "$mask" -le 32 ] || continue
		IFS=.
		# Split at the dots on purpose.
		# shellcheck disable=SC2086
		set -- $address
		unset IFS
		[ $# -eq 4 ] || continue
		value=$(((($1 * 256 + $2) * 256 + $3) * 256 + $4))
		value=$((value & ((0xffffffff << (32 - mask)) & 0xffffffff)))
		echo "$((value >> 24 & 255)).$((value >> 16 & 255)).$((value >> 8 & 255)).$((value & 255))/$mask"
	done
)

# ipsec_connection_section NAME: the `connection` section of a connection
# named REMOTE-SECTION (the part after the last "-"), printed when it is a
# section name.
ipsec_connection_section() {
	case "${1##*-}" in
	"" | *[!A-Za-z0-9_]*) return 1 ;;
	esac
	echo "${1##*-}"
}
