#!/bin/sh
# Set-up times of the cellular protocols against the simulated modems, in a
# booted router (milliseconds, median and slowest of RUNS):
#   - cellular (LTE2): from ifup until the modem receives the dial (ATD),
#     which it answers with CONNECT at once; and its two parts: until the
#     modem's first command (AT&F: the network manager, the handler and
#     pppd, which hangs the port up for a second before its connect step),
#     and the dialogue itself (chat, from AT&F to ATD);
#   - qmi (LTE1): from ifup until the interface is up, with the module's
#     profile already right (no write, so no quiet wait), and with a profile
#     to write, less the 12 s quiet wait that the profile script keeps.
# shellcheck disable=SC2046 # summary's figures become the words $1, $2
RUNS=${RUNS:-10}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
SIM=/var/run/modem-sim

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Prints "median slowest" of the numbers on standard input.
summary() {
	sort -n | awk '{ v[NR] = $1 } END { printf "%d %d\n", v[int((NR + 1) / 2)], v[NR] }'
}

await() {  # seconds command...
	local until=$(($(now_ms) + $1 * 1000))
	shift
	while ! "$@"; do
		[ "$(now_ms)" -lt "$until" ] || return 1
		sleep 0.01
	done
}

dialled() { grep -q '^ATD' "$SIM/LTE2.modem.journal"; }
greeted() { grep -q '^AT&F' "$SIM/LTE2.modem.journal"; }
is_up() { ubus call network.interface.LTE1 status | grep -q '"up": true'; }
# Whether no program but the modem simulator has port $1 open.
port_free() {
	local pid
	for pid in $(find /proc/[0-9]*/fd -maxdepth 1 -lname "$(readlink -f "$1")" 2>/dev/null | cut -d/ -f3 | sort -u); do
		[ "$(cat "/proc/$pid/comm" 2>/dev/null)" = modem-sim ] || return 1
	done
}
# Down, and its programs (pppd and chat, gcom, the QMI tool) have let go of
# the modem's ports, which they may hold for seconds after ifdown.
is_down() {
	ubus call network.interface."$1" status | grep -q '"pending": false' &&
		ubus call network.interface."$1" status | grep -q '"up": false' || return 1
	case $1 in
	LTE1) port_free /dev/ttyUSB2 && port_free /dev/cdc-wdm0 ;;
	LTE2) port_free /dev/ttyUSB6 ;;
	esac
}

/etc/init.d/cellulard2 stop
[ -e /dev/ppp ] || : >/dev/ppp
ubus call network reload
sleep 2
ifdown LTE1
ifdown LTE2
await 15 is_down LTE2

# time_runs COUNT FILE INTERFACE READY_CHECK LESS_MS: COUNT times ifup
# INTERFACE until READY_CHECK passes, the milliseconds less LESS_MS in FILE.
time_runs() {
	local i=0 start
	: >"$2"
	while [ $i -lt "$1" ]; do
		: >"$SIM/LTE2.modem.journal"
		start=$(now_ms)
		ifup "$3"
		await 90 "$4" || { echo "bench: $3 did not get there"; exit 1; }
		echo $(($(now_ms) - start - $5)) >>"$2"
		ifdown "$3"
		await 15 is_down "$3"
		i=$((i + 1))
	done
}

time_runs "$RUNS" "$work"/cellular LTE2 dialled 0

# the same, split at the modem's first command
i=0
: >"$work"/cellular-start
: >"$work"/cellular-chat
while [ $i -lt "$RUNS" ]; do
	: >"$SIM/LTE2.modem.journal"
	start=$(now_ms)
	ifup LTE2
	await 30 greeted || { echo "bench: LTE2 did not start"; exit 1; }
	greeting=$(now_ms)
	await 30 dialled || { echo "bench: LTE2 did not dial"; exit 1; }
	echo $((greeting - start)) >>"$work"/cellular-start
	echo $(($(now_ms) - greeting)) >>"$work"/cellular-chat
	ifdown LTE2
	await 15 is_down LTE2
	i=$((i + 1))
done

# qmi with the profile right already: the answers hold what the form asks for
uci set network.LTE1.apn=bench.apn && uci set network.LTE1.pdptype=ipv4 && uci -q delete network.LTE1.roaming
uci commit network
printf 'state = normal\nAT+QICSGP=1 = +QICSGP: 1,"bench.apn","","",0\n' >"$SIM/LTE1.answers"
sleep 0.1
time_runs "$RUNS" "$work"/qmi LTE1 is_up 0

# qmi with a profile to write: three runs are enough for a 12 s wait each
printf 'state = normal\nAT+QICSGP=1 = +QICSGP: 1,"other","","",0\n' >"$SIM/LTE1.answers"
sleep 0.1
time_runs 3 "$work"/qmi-write LTE1 is_up 12000

set -- $(summary <"$work"/cellular)
echo "cellular (LTE2): ifup to the modem's CONNECT: median $1 ms, slowest $2 ms ($RUNS runs)"
set -- $(summary <"$work"/cellular-start)
echo "cellular (LTE2): ifup to the modem's first command (pppd's 1 s hang-up included): median $1 ms, slowest $2 ms"
set -- $(summary <"$work"/cellular-chat)
echo "cellular (LTE2): the chat dialogue, first command to CONNECT: median $1 ms, slowest $2 ms"
set -- $(summary <"$work"/qmi)
echo "qmi (LTE1): ifup to link up, profile right already: median $1 ms, slowest $2 ms ($RUNS runs)"
set -- $(summary <"$work"/qmi-write)
echo "qmi (LTE1): ifup to link up, profile written, less the 12 s quiet wait: median $1 ms, slowest $2 ms (3 runs)"
