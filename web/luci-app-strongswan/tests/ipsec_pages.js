'use strict';
// What the IPsec pages' browser tests share: the pages' addresses, form
// fields, the UCI packages as committed and as the session has them
// staged, fixture packages, and a stand-in for the status commands of the
// IPsec control program.
const LIST = 'admin/services/vpn/ipsec';
const OVERVIEW = 'admin/status/overview';

const open = (page, router, pagePath) => page.goto(`${router.base}/cgi-bin/luci/${pagePath}`);

// The form field of OPTION in SECTION of package ipsec (or PKG).
const field = (section, option, pkg = 'ipsec') => `[id="cbid.${pkg}.${section}.${option}"]`;
// The row of a form field, hidden or shown as a whole.
const fieldRow = (section, option, pkg = 'ipsec') => `[id="cbi-${pkg}-${section}-${option}"]`;

// One value of `uci export`: between single quotes, a quote written '\''.
function unquote(text) {
  return text.replace(/^'(.*)'$/s, '$1').replace(/'\\''/g, "'");
}

// A package as `uci export` prints it: { NAME: { '.type': TYPE, OPTION:
// 'value', LIST: ['a', 'b'] } }, sections in file order.
function parseExport(text) {
  const sections = {};
  const counts = {};
  let current = null;
  for (const line of text.split('\n')) {
    let m = line.match(/^config (\S+)(?: '([^']*)')?$/);
    if (m) {
      current = { '.type': m[1] };
      const index = counts[m[1]] = (counts[m[1]] ?? -1) + 1;
      sections[m[2] || `@${m[1]}[${index}]`] = current;
      continue;
    }
    m = line.match(/^\s+(option|list) (\S+) (.*)$/);
    if (m && current) {
      const value = unquote(m[3]);
      if (m[1] === 'list') (current[m[2]] = current[m[2]] || []).push(value);
      else current[m[2]] = value;
    }
  }
  return sections;
}

// Package PKG as committed, or with the staged changes of session SID.
function uciPackage(router, pkg, sid) {
  const args = sid ? `-P /var/run/rpcd/uci-${sid} ` : '';
  return parseExport(router.sh(`uci -q ${args}export ${pkg} || true`));
}

// Replaces the committed package PKG and drops what the session staged
// for it, so that a case starts from the fixture alone.
function installPackage(router, sid, pkg, text) {
  router.sh(`cat >/etc/config/${pkg} && rm -f /var/run/rpcd/uci-${sid}/${pkg}`, text);
}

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
  LIST, OVERVIEW, open, field, fieldRow, parseExport, uciPackage, installPackage,
  NETWORK_WITH_GRE, fakeStatusCommand, setStatusText,
};
