#!/bin/sh
# Runs inside a booted simulated router: the reply time of `ipsec-status`
# `status` and `statusall` with Debian's IPsec daemon running one remote,
# and the status program's resident memory.
set -u
calls=${BENCH_CALLS:-50}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

now_us() { date +%s%6N; }

cp "$(dirname "$0")/../tests/fixtures/one_remote" /etc/config/ipsec
reload_config
until ubus call ipsec-status statusall 2>/dev/null | grep -q 'peer-peer_c:'; do sleep 0.2; done

# Each call through the bus's command-line client; its own start-up is
# measured alone and reported beside.
measure() {  # method
	: >"$work"/times
	i=0
	while [ "$i" -lt "$calls" ]; do
		start=$(now_us)
		ubus call ipsec-status "$1" >/dev/null
		echo $(($(now_us) - start)) >>"$work"/times
		i=$((i + 1))
	done
	sort -n "$work"/times | awk -v m="$1" '{ t[NR] = $1 } END {
		printf "bench-ipsec: %s reply: median %.1f ms, p90 %.1f ms, max %.1f ms over %d calls\n",
			m, t[int((NR + 1) / 2)] / 1000, t[int(NR * 0.9)] / 1000, t[NR] / 1000, NR }'
}
measure status
measure statusall
: >"$work"/times
i=0
while [ "$i" -lt "$calls" ]; do
	start=$(now_us)
	ubus list ipsec-status >/dev/null
	echo $(($(now_us) - start)) >>"$work"/times
	i=$((i + 1))
done
sort -n "$work"/times | awk '{ t[NR] = $1 } END {
	printf "bench-ipsec: for comparison, ubus list alone: median %.1f ms\n", t[int((NR + 1) / 2)] / 1000 }'

pid=$(pidof ipsec-status)
echo "bench-ipsec: ipsec-status memory: $(awk '/^VmRSS:/ {print $2 " " $3}' "/proc/$pid/status") RSS," \
	"$(awk '/^Pss:/ {print $2 " " $3}' "/proc/$pid/smaps_rollup") PSS (goal: under 2 MiB RSS)"
