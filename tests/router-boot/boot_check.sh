#!/bin/sh
# Runs inside a freshly booted simulated router.
set -u
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The start scripts ran in ascending start number (equal numbers by name).
order=$(logread | sed -n 's|.*boot: running /etc/rc.d/\(S[0-9]*[^ ]*\) boot.*|\1|p')
sorted=$(printf '%s\n' "$order" | sort)
if [ -n "$order" ] && [ "$order" = "$sorted" ]; then pass "start scripts in order"; else fail "start order: $order"; fi
for script in S50quil_modems S54periodic_reboot S81board_info S94cellulard2 S95ping_reboot; do
	printf '%s\n' "$order" | grep -qx "$script" || fail "$script did not run at boot"
done

# Each installed start link is the one the script's own START and STOP make:
# `enable` of every enabled service leaves /etc/rc.d as the build laid it.
installed=$(ls /etc/rc.d)
for link in /etc/rc.d/S*; do
	"/etc/init.d/${link#/etc/rc.d/S??}" enable || fail "enable of ${link#/etc/rc.d/S??} failed"
done
if [ "$(ls /etc/rc.d)" = "$installed" ]; then
	pass "start links agree with the scripts' START and STOP"
else
	fail "start links $(echo "$installed" | tr '\n' ' '), after enable $(cd /etc/rc.d && echo *)"
fi

# The platform's bus objects are there.
objects=$(ubus list)
for object in service system session uci file; do
	printf '%s\n' "$objects" | grep -qx "$object" || fail "bus object $object missing"
done
pass "bus objects: $(printf '%s' "$objects" | tr '\n' ' ')"

# Modem discovery created LTE1 and LTE2 after the network manager had
# started; the network manager knows them all the same.
for slot in LTE1 LTE2; do
	if ubus -t 5 call "network.interface.$slot" status >/dev/null 2>&1; then
		pass "network manager knows $slot"
	else
		fail "network manager does not know $slot: $(ubus list 'network.interface.*' | tr '\n' ' ')"
	fi
done

# The web interface answers on its port.
port=${ROUTER_HTTP_PORT:-8080}
if wget -q -T 5 -O /tmp/index.html "http://127.0.0.1:$port/" && [ -s /tmp/index.html ]; then
	pass "web server answers on $port"
else
	fail "no answer from the web server on $port"
fi

# A login through the login page reaches the status page, whose client
# library polls at the framework's interval: 5 s unless luci.main.pollinterval
# says otherwise.
cookie=$(wget -S --max-redirect=0 -O /dev/null --post-data "luci_username=root&luci_password=" \
	"http://127.0.0.1:$port/cgi-bin/luci/" 2>&1 | sed -n 's/.*Set-Cookie: \(sysauth=[^;]*\).*/\1/p')
poll_interval() {
	wget -q -O - --header "Cookie: $cookie" "http://127.0.0.1:$port/cgi-bin/luci/admin/status/overview" |
		sed -n 's/.*"pollinterval":\([0-9]*\).*/\1/p'
}
[ "$(poll_interval)" = 5 ] && pass "status page polls every 5 s" || fail "default poll interval: $(poll_interval)"
uci set luci.main.pollinterval=2 && uci commit luci
[ "$(poll_interval)" = 2 ] && pass "poll interval follows the setting" || fail "set poll interval: $(poll_interval)"
uci delete luci.main.pollinterval && uci commit luci

# The shipped rules are disabled: no watchdog or periodic lines yet.
if grep -q 'ping_reboot\|# periodic_reboot' /etc/crontabs/root 2>/dev/null; then
	fail "crontab holds lines of disabled rules"
fi

# Enabling a rule and applying the change writes its line and keeps the
# other service's line.
rule=$(uci -n export ping_reboot | sed -n "s/^config ping_reboot '\(.*\)'$/\1/p" | head -n 1)
uci set "ping_reboot.$rule.enable=1"
uci set "ping_reboot.$rule.time=60"
instance=$(uci add periodic_reboot reboot_instance)
uci set "periodic_reboot.$instance.enable=1"
uci set "periodic_reboot.$instance.action=1"
uci set "periodic_reboot.$instance.days=mon,fri"
uci set "periodic_reboot.$instance.hour=3"
uci set "periodic_reboot.$instance.minute=15"
uci commit ping_reboot
uci commit periodic_reboot
reload_config

want_watchdog="0 */1 * * * /usr/sbin/ping_reboot.sh $rule"
want_periodic="15 3 * * mon,fri /sbin/reboot # periodic_reboot"
i=0
while [ $i -lt 50 ]; do
	grep -qxF "$want_watchdog" /etc/crontabs/root 2>/dev/null && grep -qxF "$want_periodic" /etc/crontabs/root && break
	sleep 0.2
	i=$((i + 1))
done
if grep -qxF "$want_watchdog" /etc/crontabs/root && grep -qxF "$want_periodic" /etc/crontabs/root; then
	pass "crontab holds the enabled rules' lines"
else
	fail "crontab after apply:"; cat /etc/crontabs/root 2>&1
fi

if [ "$failures" -ne 0 ]; then
	echo "--- system log ---"
	logread | tail -n 60
	exit 1
fi
