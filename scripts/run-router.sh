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

exec "$sandbox" --rootfs "$build/rootfs" --boot "$@" -- sh -c '
  echo "Web interface: http://127.0.0.1:$1/"
  echo "Login: root, password: $2"
  echo "Shell inside the router: $3 (in another terminal)"
  echo "System log follows (Ctrl-C stops the router):"
  exec logread -f
' run-router "$port" "$password" "$shell"
