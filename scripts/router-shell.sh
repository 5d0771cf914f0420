#!/bin/sh
# Opens an interactive shell inside the simulated router that `make run`
# started on the same PORT, with the router's environment: uci, logread and
# ubus work there as on the router.
set -eu
build=${1:-build}
port=${PORT:-8080}
sandbox="$build/platform/sandbox/router-sandbox"
pid_file="$build/router-$port.pid"

if [ ! -s "$pid_file" ]; then
	echo "No simulated router runs on port $port: start one with \`make run\` (or give its PORT=)." >&2
	exit 1
fi
# In root's home, as after a login; bash for its line editing (the router's
# scripts still run with /bin/sh).
exec "$sandbox" --enter "$(cat "$pid_file")" --env 'PS1=\u@\h:\w# ' -- sh -c 'cd && exec bash --norc -i'
