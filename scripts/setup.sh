#!/bin/sh
# Installs what the build and the tests need; quick when all is there.
set -eu
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES="
  build-essential cmake pkg-config libgtest-dev
  lua5.1 liblua5.1-0-dev lua-busted lua-posix
  libjson-c-dev libzmq3-dev
  gcc-mipsel-linux-gnu g++-mipsel-linux-gnu binutils-mipsel-linux-gnu
  lzma-dev lzma-alone xz-utils libunicorn-dev
  libboost-dev libcpp-httplib-dev libnl-route-3-dev libssl-dev
  strongswan-starter strongswan-charon
  iputils-ping wget util-linux ppp comgt
  libmodbus-dev mbpoll ser2net socat
  chromium libjs-jquery
  clang-format lua-check shellcheck libeditorconfig-dev
"

missing=""
for p in $DEBIAN_PACKAGES; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
# Node.js may come from elsewhere than Debian; only its absence matters.
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
	echo "setup: installing Debian packages:$missing"
	SUDO=""
	[ "$(id -u)" -eq 0 ] || SUDO="sudo"
	$SUDO apt-get update -qq
	# Installed packages start no service on the host (strongswan runs only
	# inside the simulated router).
	policy=""
	if [ ! -e /usr/sbin/policy-rc.d ]; then
		policy=/usr/sbin/policy-rc.d
		printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null && $SUDO chmod 755 "$policy"
	fi
	# SUDO may be empty; the package names are words.
	# shellcheck disable=SC2086
	DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
	[ -z "$policy" ] || $SUDO rm -f "$policy"
fi

# npm packages: reinstall only when package.json changed.
if [ -f package.json ]; then
	stamp=node_modules/.package-json.sha
	want=$(sha1sum package.json package-lock.json 2>/dev/null | sha1sum | cut -c1-40)
	if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
		echo "setup: installing npm packages"
		if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --silent; else npm install --no-audit --no-fund --silent; fi
		echo "$want" > "$stamp"
	fi
fi
