#!/bin/sh
# Starts the simulated router in the foreground and follows its system log.
# The router has a network of its own; its web server (port 8080 inside) is
# forwarded from 127.0.0.1:$PORT on the host, and $build/router-$PORT.pid
# names it for `make shell`. Ctrl-C or SIGTERM stops it and everything in it.
set -eu
build=${1:-build}
port=${PORT:-8080}
sandbox="$build/platform/sandbox/router-sandbox"

if [ -n "${ROUTER_PASSWORD:-}" ]; then
	password="the value of ROUTER_PASSWORD"
else
	password="(empty)"
fi
shell="make shell"
[ "$port" = 8080 ] || shell="PORT=$port make shell"

set -- --forward "$port:8080" --pid-file "$build/router-$port.pid"
# MODEM_SIM=0 starts the router without its simulated modems.
[ -n "${MODEM_SIM:-}" ] && set -- "$@" --env "MODEM_SIM=$MODEM_SIM"

# The Modbus gateway's shipped port (1502) and the serial proxy's shipped
# proxy ports, from the same host ports for the router on 8080:
# MODBUS_PORT=HOSTPORT and SER2NET_PORTS="HOSTPORT:ROUTERPORT ..." choose
# others ("" for none). A host port that is taken already is left out.
serial_ports=""
taken() { ss -Hltn "sport = :$1" 2>/dev/null | grep -q .; }
if [ "$port" = 8080 ]; then
	modbus_port=${MODBUS_PORT-1502}
	ser2net_ports=${SER2NET_PORTS-5000:5000 5001:5001 5002:5002}
else
	modbus_port=${MODBUS_PORT-}
	ser2net_ports=${SER2NET_PORTS-}
fi
for rule in ${modbus_port:+$modbus_port:1502} $ser2net_ports; do
	if taken "${rule%%:*}"; then
		echo "run-router: host port ${rule%%:*} is taken: router port ${rule#*:} not forwarded" >&2
		continue
	fi
	set -- "$@" --forward "$rule"
	serial_ports="$serial_ports 127.0.0.1:${rule%%:*}"
done

# The script runs in the router's shell, which expands it there.
# shellcheck disable=SC2016
exec "$sandbox" --rootfs "$build/rootfs" --boot "$@" -- sh -c '
  echo "Web interface: http://127.0.0.1:$1/"
  echo "Login: root, password: $2"
  echo "Shell inside the router: $3 (in another terminal)"
  [ -n "$4" ] && echo "Modbus gateway (once enabled) and serial proxies:$4"
  echo "System log follows (Ctrl-C stops the router):"
  exec logread -f
' run-router "$port" "$password" "$shell" "$serial_ports"
