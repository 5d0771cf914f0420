'use strict';
// What the IPsec pages' browser tests share beyond tests/lib: the pages'
// addresses, their form fields, fixture packages, and a stand-in for the
// status commands of the IPsec control program.
const path = require('node:path');
const { cbiField, cbiFieldRow } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

const LIST = 'admin/services/vpn/ipsec';
const OVERVIEW = 'admin/status/overview';

const open = (page, router, pagePath) => page.goto(`${router.base}/cgi-bin/luci/${pagePath}`);

// The form field of OPTION in SECTION of package ipsec (or PKG).
const field = (section, option, pkg = 'ipsec') => cbiField(pkg, section, option);
// The row of a form field, hidden or shown as a whole.
const fieldRow = (section, option, pkg = 'ipsec') => cbiFieldRow(pkg, section, option);

// The shipped network package with GRE interfaces gre1 and gre2.
const NETWORK_WITH_GRE = `config interface 'loopback'
	option ifname 'lo'
	option proto 'static'
	option ipaddr '127.0.0.1'
	option netmask '255.0.0.0'

config interface 'lan'
	option type 'bridge'
	option ifname 'eth0.1'
	option proto 'static'
	option ipaddr '192.168.1.1'
	option netmask '255.255.255.0'

config interface 'wan'
	option ifname 'eth0.2'
	option proto 'none'

config interface 'gre1'
	option proto 'gre'
	option peeraddr '198.51.100.2'

config interface 'gre2'
	option proto 'gre'
	option peeraddr '198.51.100.3'
`;

// The status commands of the IPsec control program answer with the text
// of /tmp/ipsec-fixture/status and .../statusall while those exist (after
// waiting the seconds of .../delay when that exists); everything else
// reaches the real program. The status program finds the command on its
// PATH; the IPsec service starts the daemon by its full path.
function fakeStatusCommand(router) {
  router.sh(`[ -e /usr/sbin/ipsec.real ] || cp /usr/sbin/ipsec /usr/sbin/ipsec.real
mkdir -p /tmp/ipsec-fixture
target=$(command -v ipsec)
cat >"$target" <<'EOF'
#!/bin/sh
case "$1" in
status|statusall)
	if [ -e "/tmp/ipsec-fixture/$1" ]; then
		[ -e /tmp/ipsec-fixture/delay ] && sleep "$(cat /tmp/ipsec-fixture/delay)"
		exec cat "/tmp/ipsec-fixture/$1"
	fi ;;
esac
exec /usr/sbin/ipsec.real "$@"
EOF
chmod 755 "$target"`);
}

// What the status command METHOD ("status" or "statusall") prints; null
// for the real program's output.
function setStatusText(router, method, text) {
  if (text === null) router.sh(`rm -f /tmp/ipsec-fixture/${method}`);
  else router.sh(`cat >/tmp/ipsec-fixture/${method}`, text);
}

module.exports = {
  LIST, OVERVIEW, open, field, fieldRow,
  NETWORK_WITH_GRE, fakeStatusCommand, setStatusText,
};
