#!/bin/sh
# One check of a connectivity watchdog rule, run by cron with the rule's
# section name: an ICMP echo request or an HTTP fetch of the rule's host.
# Failed checks in a row are counted in current_try; once they reach
# retry the rule's action runs (1 reboot, 2 modem re-initialisation,
# 3 nothing).

. /lib/reboot_utils/log.sh
. /lib/reboot_utils/modem.sh

TAG=ping_reboot.sh
WGET_CHECK_FILE=/tmp/wget_check_file
# Only one HTTP check at a time may use the fixed check file.
WGET_LOCK=/var/lock/wget_check_file.lock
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

# Seconds to wait: a positive number, decimals allowed (ping and wget
# take them).
timeout_seconds() {
	case "$1" in
	"" | *[!0-9.]* | *.*.* | .* | *.) echo "$2" ;;
	*[1-9]*) echo "$1" ;;
	*) echo "$2" ;;
	esac
}

check_pid=""

end_check() {
	[ -n "$check_pid" ] && kill -TERM "$check_pid" 2>/dev/null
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

# The body goes into a file created here and nowhere else (noclobber), so
# a file or link planted under the fixed name is never written through.
fetch_host() {
	set -C
	exec wget -q -t 1 -T "$time_out" -O - -- "$host" >"$WGET_CHECK_FILE" 2>/dev/null
}

check_ping() {
	run_check ping_host
}

check_wget() {
	local ok=1
	mkdir -p "${WGET_LOCK%/*}"
	exec 8>"$WGET_LOCK"
	flock 8
	rm -f "$WGET_CHECK_FILE"
	run_check fetch_host
	[ -s "$WGET_CHECK_FILE" ] && ok=0
	rm -f "$WGET_CHECK_FILE"
	exec 8>&-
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
time_out="$(timeout_seconds "$(option time_out)" 10)"
packet_size="$(whole_number "$(option packet_size)" 4 56)"
retry="$(whole_number "$(option retry)" 4 2)"
[ "$retry" -ge 1 ] || retry=1
current_try="$(whole_number "$(option current_try)" 9 0)"
current_try=$((current_try + 1))
set_option current_try "$current_try"

if [ "$type" = wget ]; then
	what="Wget"
	check_wget
else
	what="Ping"
	check_ping
fi
if [ $? -eq 0 ]; then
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
