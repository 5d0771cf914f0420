#!/bin/sh
# One check of a connectivity watchdog rule, run by cron with the rule's
# section name: an ICMP echo request or an HTTP fetch of the rule's host.
# Failed checks in a row are counted in current_try; once they reach
# retry the rule's action runs (1 reboot, 2 modem re-initialisation,
# 3 nothing).
# shellcheck disable=SC2317 # the checks run through traps and run_check

. /lib/reboot_utils/form_number.sh
. /lib/reboot_utils/log.sh
. /lib/reboot_utils/modem.sh

TAG=ping_reboot.sh
# The fetched body goes into a file of this name and a suffix nobody can
# know in advance, created afresh for each check.
WGET_CHECK_FILE=/tmp/wget_check_file
# The service's stop ends the checks registered here.
CHECKS_DIR=/var/run/ping_reboot

section="$1"
case "$section" in
"" | *[!A-Za-z0-9_]*)
	echo "usage: $0 SECTION" >&2
	exit 1
	;;
esac

option() {
	uci -q get "ping_reboot.$section.$1"
}

set_option() {
	uci -q set "ping_reboot.$section.$1=$2" && uci -q commit ping_reboot
}

# Whole number with at most $2 digits, else $3; leading zeros dropped.
whole_number() {
	local value="$1"
	case "$value" in
	"" | *[!0-9]*) echo "$3"; return ;;
	esac
	while :; do
		case "$value" in
		0?*) value="${value#0}" ;;
		*) break ;;
		esac
	done
	[ "${#value}" -le "$2" ] && echo "$value" || echo "$3"
}

# rule_number OPTION MIN MAX DEFAULT: the option's value as a number of the
# form's (see form_number), DEFAULT when the option is not set, and DEFAULT
# with a log line when it holds what the form would refuse.
rule_number() {
	local text number
	text="$(option "$1")" || { echo "$4"; return; }
	if number="$(form_number "$text")" && form_number_in_range "$number" "$2" "$3"; then
		echo "$number"
		return
	fi
	log_line "$TAG" "Invalid $1 option provided, using $4"
	echo "$4"
}

check_pid=""
check_file=""

end_check() {
	[ -n "$check_pid" ] && kill -TERM "$check_pid" 2>/dev/null
	[ -n "$check_file" ] && rm -f "$check_file"
	rm -f "$CHECKS_DIR/$$"
}

# Runs one check command in the background so that a stop of the service
# (SIGTERM) also ends the ping or wget it is waiting for.
run_check() {
	local status
	"$@" &
	check_pid=$!
	wait "$check_pid"
	status=$?
	check_pid=""
	return "$status"
}

ping_host() {
	exec ping -q -c 1 -s "$packet_size" -W "$time_out" -- "$host" >/dev/null 2>&1
}

fetch_host() {
	exec wget -q -t 1 -T "$time_out" -O - -- "$host" >"$check_file" 2>/dev/null
}

check_ping() {
	run_check ping_host
}

# Successful when the fetched body is not empty.
check_wget() {
	local ok=1
	check_file="$(mktemp "$WGET_CHECK_FILE.XXXXXX")" || return 1
	run_check fetch_host
	[ -s "$check_file" ] && ok=0
	rm -f "$check_file"
	check_file=""
	return "$ok"
}

carry_out_action() {
	case "$action" in
	1)
		log_line "$TAG" "$retry failed checks of $host in a row, rebooting the router"
		/sbin/reboot
		;;
	2)
		if [ -z "$modem" ]; then
			log_line "$TAG" "$retry failed checks of $host in a row, no modem to re-initialise"
		elif request_modem_reinit "$modem"; then
			log_line "$TAG" "$retry failed checks of $host in a row, modem $modem re-initialised"
		else
			log_line "$TAG" "$retry failed checks of $host in a row, re-initialisation of modem $modem failed"
		fi
		;;
	*)
		log_line "$TAG" "$retry failed checks of $host in a row, no action"
		;;
	esac
}

[ "$(option enable)" = 1 ] || exit 0

mkdir -p "$CHECKS_DIR"
: >"$CHECKS_DIR/$$"
trap 'end_check' EXIT
trap 'exit 143' TERM INT

modem="$(option modem)"
if [ -z "$modem" ]; then
	modem="$(find_modem_id)"
	if [ -n "$modem" ]; then
		uci -q set "ping_reboot.$section.modem=$modem"
	else
		uci -q delete "ping_reboot.$section.modem"
	fi
	uci -q commit ping_reboot
fi

type="$(option type)"
host="$(option host)"
action="$(option action)"
# Values as the form stores them. ping and wget take the timeout with its
# decimals; ping's packet size is a whole number of bytes, the nearest one;
# a try count with decimals acts at the first whole count that reaches it.
time_out="$(rule_number time_out 1 9999 10)"
retry="$(form_number_ceiling "$(rule_number retry 1 9999 2)")"
current_try="$(whole_number "$(option current_try)" 9 0)"
current_try=$((current_try + 1))
set_option current_try "$current_try"

if [ "$type" = wget ]; then
	what="Wget"
	check_wget
else
	what="Ping"
	packet_size="$(form_number_rounded "$(rule_number packet_size 0 1000 56)")"
	check_ping
fi
checked=$?
if [ "$checked" -eq 0 ]; then
	set_option current_try 0
	log_line "$TAG" "$what of $host succeeded"
	exit 0
fi

log_line "$TAG" "$what of $host failed ($current_try of $retry)"
if [ "$current_try" -ge "$retry" ]; then
	set_option current_try 0
	carry_out_action
fi
exit 0
