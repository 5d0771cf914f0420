#!/bin/sh
# Runs inside a booted simulated router with both simulated modems: how long
# a changed modem answer takes to show in `ubus call cellular status`, and
# how much memory the daemon's processes hold.
set -u
samples=${BENCH_SAMPLES:-5}
answers=/var/run/modem-sim/LTE1.answers

now_ms() { date +%s%3N; }

# Waits until the reply holds TEXT; prints the milliseconds since START.
wait_for_reply() {  # text start
	while :; do
		ubus call cellular status 2>/dev/null | grep -qF "$1" && break
		sleep 0.02
	done
	echo $(($(now_ms) - $2))
}

measure() {  # label delaytime
	wait_for_reply '\"device\":\"LTE2\"' "$(now_ms)" >/dev/null
	total=0 worst=0 i=1
	while [ "$i" -le "$samples" ]; do
		signal=$((10 + i))
		# Changes land anywhere between two passes.
		sleep "$(awk -v d="$2" 'BEGIN { srand(); printf "%.2f", rand() * d }')"
		start=$(now_ms)
		next=$(mktemp "$answers.XXXXXX") || exit 1
		printf 'AT+GSN = 867698041234567\nAT+CSQ = +CSQ: %d,99\n' "$signal" >"$next" && mv "$next" "$answers"
		ms=$(wait_for_reply "\\\"rssi\\\":$((2 * signal - 113))," "$start")
		total=$((total + ms))
		[ "$ms" -gt "$worst" ] && worst=$ms
		i=$((i + 1))
	done
	echo "bench-cellular: $1: answer change to bus reply: mean $((total / samples)) ms, worst $worst ms over $samples changes"
}

memory() {
	rss=0 pss=0 count=0
	for dir in /proc/[0-9]*; do
		[ "$(cat "$dir/comm" 2>/dev/null)" = cellulard2 ] || continue
		count=$((count + 1))
		rss=$((rss + $(awk '/^VmRSS:/ {print $2}' "$dir/status")))
		pss=$((pss + $(awk '/^Pss:/ {print $2}' "$dir/smaps_rollup" 2>/dev/null || echo 0)))
	done
	echo "bench-cellular: memory with two modems: $count processes, RSS sum $rss KiB, PSS sum $pss KiB"
}

# Shipped settings: a pass every 10 s, so the wait for the next pass dominates.
measure "delaytime 10 (shipped)" 10
memory
# One-second passes: closer to the cost of query, channel and bus.
printf 'delaytime = 1\n' >/etc/kerd.conf
/etc/init.d/cellulard2 restart >/dev/null 2>&1
measure "delaytime 1" 1
