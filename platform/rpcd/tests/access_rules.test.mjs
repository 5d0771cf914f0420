// The web access rules as shipped, enforced through the gateway: what the
// shipped login may do, what a session holding only the read side of
// `luci-access` may do, and what a session without that group gets.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRouter, withPlugins } from './sandbox_router.mjs';

const PERMISSION_DENIED = 6;
const BOARD_INFO = '{"mac_internal":"00A0C6000000","serial_number":"TQ72-0001","mac_wan":"00A0C6000002","board_version":"1.0","mac_lan":"00A0C6000001"}';

// Stand-ins for the cellular daemon's object and, when the framework's
// plug-in is not installed, for its advanced-menu methods.
const CELLULAR = `#!/bin/sh
case "$1" in
list) echo '{"status":{}}' ;;
call) echo '{"message":"[{\\"device\\":\\"LTE1\\",\\"rssi\\":-71}]"}' ;;
esac`;
const LUCI = `#!/bin/sh
case "$1" in
list) echo '{"isAdvancedMenuEnabled":{},"toggleAdvancedMenu":{},"getConntrackHelpers":{}}' ;;
call)
	case "$2" in
	isAdvancedMenuEnabled) [ -e /var/advanced_menu ] && echo '{"result":true}' || echo '{"result":false}' ;;
	toggleAdvancedMenu) if [ -e /var/advanced_menu ]; then rm -f /var/advanced_menu; else touch /var/advanced_menu; fi; echo '{"result":true}' ;;
	getConntrackHelpers) echo '{"result":[]}' ;;
	esac ;;
esac`;

// Logins of the test: `viewer` holds only the read side of luci-access,
// `outsider` only uci-access; the firewall and OpenVPN groups each have a
// login for their read side and one for their write side (with the
// unauthenticated group, which lets them ask for their own grants). All with
// root's (empty) password.
const SETUP = `
/etc/init.d/cellulard2 stop >/dev/null 2>&1
# The plug-in can take the name only once the daemon has left the bus.
for i in $(seq 100); do ubus list cellular >/dev/null 2>&1 || break; sleep 0.1; done
mkdir -p /etc/openvpn
printf '%s' '${BOARD_INFO}' > /var/quil_board_info.json
s=$(uci add rpcd login); uci set rpcd.$s.username=viewer; uci set rpcd.$s.password='$p$root'; uci add_list rpcd.$s.read=luci-access
s=$(uci add rpcd login); uci set rpcd.$s.username=outsider; uci set rpcd.$s.password='$p$root'; uci add_list rpcd.$s.read=uci-access; uci add_list rpcd.$s.write=uci-access
for group in luci-app-firewall luci-app-openvpn; do
	for side in read write; do
		s=$(uci add rpcd login); uci set rpcd.$s.username=$group-$side; uci set rpcd.$s.password='$p$root'
		uci add_list rpcd.$s.$side=$group; uci add_list rpcd.$s.read=unauthenticated
	done
done
uci commit rpcd
[ -x /usr/libexec/rpcd/luci ] && luci= || luci=1
mkdir -p /usr/libexec/rpcd
[ -n "$luci" ] && cat > /usr/libexec/rpcd/luci <<'PLUGIN_EOF'
${LUCI}
PLUGIN_EOF
chmod 755 /usr/libexec/rpcd/luci
${withPlugins({ cellular: CELLULAR })}
for i in $(seq 100); do ubus list luci >/dev/null 2>&1 && break; sleep 0.1; done
`;

describe('access rules', () => {
  let router, root, viewer, outsider;
  before(async () => {
    router = await startRouter({ setup: SETUP });
    root = await router.rpcLogin('root', '');
    viewer = await router.rpcLogin('viewer', '');
    outsider = await router.rpcLogin('outsider', '');
  });
  after(async () => { await router?.stop(); });

  const status = async (sid, object, method, args) => (await router.call(sid, object, method, args)).result;

  test('status box data for the shipped login and the read side of luci-access', async () => {
    for (const sid of [root, viewer]) {
      const [code, reply] = await status(sid, 'cellular', 'status');
      assert.equal(code, 0);
      assert.deepEqual(JSON.parse(reply.message), [{ device: 'LTE1', rssi: -71 }]);
      assert.deepEqual(await status(sid, 'file', 'read', { path: '/var/quil_board_info.json' }),
        [0, { data: BOARD_INFO }]);
      assert.equal((await status(sid, 'system', 'board'))[0], 0);
      assert.equal((await status(sid, 'file', 'list', { path: '/dev/' }))[0], 0);
    }
  });

  test('the advanced menu switch works on the read side alone', async () => {
    const enabled = async (sid) => (await status(sid, 'luci', 'isAdvancedMenuEnabled'))[1].result;
    const before = await enabled(viewer);
    assert.deepEqual(await status(viewer, 'luci', 'toggleAdvancedMenu'), [0, { result: true }]);
    assert.equal(await enabled(viewer), !before);
    assert.deepEqual(await status(root, 'luci', 'toggleAdvancedMenu'), [0, { result: true }]);
    assert.equal(await enabled(root), before);
  });

  test('without luci-access the same calls get the permission error', async () => {
    const calls = [
      ['cellular', 'status', {}],
      ['luci', 'toggleAdvancedMenu', {}],
      ['luci', 'isAdvancedMenuEnabled', {}],
      ['file', 'read', { path: '/var/quil_board_info.json' }],
      ['system', 'board', {}],
    ];
    for (const [object, method, args] of calls)
      assert.deepEqual(await status(outsider, object, method, args), [PERMISSION_DENIED], `${object} ${method}`);
  });

  test('the read side grants no writing and no other files', async () => {
    assert.deepEqual(await status(viewer, 'uci', 'set', { config: 'network', section: 'lan', values: { proto: 'dhcp' } }),
      [PERMISSION_DENIED]);
    for (const path of ['/etc/shadow', '/var/quil_board_info.json/../../etc/shadow', '/var/../etc/shadow'])
      assert.deepEqual(await status(root, 'file', 'read', { path }), [PERMISSION_DENIED], path);
  });

  test('the shipped login also holds the firewall and OpenVPN grants', async () => {
    const access = async (scope, object, fn) =>
      (await status(root, 'session', 'access', { scope, object, function: fn }))[1].access;
    const expected = [
      ['ubus', 'luci', 'getConntrackHelpers', true],
      ['file', '/etc/firewall.user', 'read', true],
      ['file', '/etc/firewall.user', 'write', true],
      ['file', '/etc/init.d/firewall', 'exec', true],
      ['uci', 'firewall', 'write', true],
      ['uci', 'openvpn_recipes', 'read', true],
      ['cgi-io', 'upload', 'write', true],
      ['file', '/etc/openvpn/client.conf', 'write', true],
      ['file', '/etc/openvpn/client.conf', 'read', false],
      ['file', '/etc/init.d/network', 'exec', false],
    ];
    for (const [scope, object, fn, allowed] of expected)
      assert.equal(await access(scope, object, fn), allowed, `${scope} ${object} ${fn}`);
    // Writing under /etc/openvpn/ works through the file object; nowhere else.
    const write = (path) => status(root, "file", "write", { path, data: "remote a\n" });
    assert.deepEqual(await write("/etc/openvpn/client.conf"), [0]);
    assert.equal(await router.sh("cat /etc/openvpn/client.conf"), "remote a\n");
    assert.deepEqual(await write("/etc/openvpn/../rc.local"), [PERMISSION_DENIED]);
    assert.deepEqual(await write("/etc/openvpn"), [PERMISSION_DENIED]);
  });

  test('links planted in place of granted files lead nowhere else', async () => {
    await router.sh('ln -sfn /etc/shadow /tmp/quil_board_info.json; ln -sfn /etc/rc.local /etc/openvpn/evil.conf');
    try {
      for (const sid of [root, viewer])
        assert.deepEqual(await status(sid, 'file', 'read', { path: '/var/quil_board_info.json' }), [PERMISSION_DENIED]);
      const before = await router.sh('cat /etc/rc.local 2>/dev/null; echo end');
      assert.deepEqual(await status(root, 'file', 'write', { path: '/etc/openvpn/evil.conf', data: 'reboot\n' }),
        [PERMISSION_DENIED]);
      assert.equal(await router.sh('cat /etc/rc.local 2>/dev/null; echo end'), before);
    } finally {
      await router.sh(`rm -f /etc/openvpn/evil.conf; rm -f /tmp/quil_board_info.json; printf '%s' '${BOARD_INFO}' > /var/quil_board_info.json`);
    }
    assert.deepEqual(await status(viewer, 'file', 'read', { path: '/var/quil_board_info.json' }), [0, { data: BOARD_INFO }]);
  });

  test('the firewall and OpenVPN groups grant their rows, each on its own side', async () => {
    // [group, scope, object, function, the side that grants it (null: neither)]
    const rows = [
      ['luci-app-firewall', 'file', '/etc/firewall.user', 'read', 'read'],
      ['luci-app-firewall', 'ubus', 'luci', 'getConntrackHelpers', 'read'],
      ['luci-app-firewall', 'uci', 'firewall', 'read', 'read'],
      ['luci-app-firewall', 'file', '/etc/firewall.user', 'write', 'write'],
      ['luci-app-firewall', 'file', '/etc/init.d/firewall', 'exec', 'write'],
      ['luci-app-firewall', 'uci', 'firewall', 'write', 'write'],
      ['luci-app-firewall', 'file', '/etc/init.d/firewall', 'write', null],
      ['luci-app-firewall', 'ubus', 'luci', 'toggleAdvancedMenu', null],
      ['luci-app-firewall', 'uci', 'network', 'read', null],
      ['luci-app-openvpn', 'uci', 'openvpn', 'read', 'read'],
      ['luci-app-openvpn', 'uci', 'openvpn_recipes', 'read', 'read'],
      ['luci-app-openvpn', 'cgi-io', 'upload', 'write', 'write'],
      ['luci-app-openvpn', 'file', '/etc/openvpn/client.conf', 'write', 'write'],
      ['luci-app-openvpn', 'uci', 'openvpn', 'write', 'write'],
      ['luci-app-openvpn', 'uci', 'openvpn_recipes', 'write', null],
      ['luci-app-openvpn', 'file', '/etc/openvpn/client.conf', 'read', null],
      ['luci-app-openvpn', 'uci', 'firewall', 'read', null],
    ];
    const sessions = {};
    for (const group of new Set(rows.map((r) => r[0])))
      for (const side of ['read', 'write'])
        sessions[`${group}-${side}`] = await router.rpcLogin(`${group}-${side}`, '');
    for (const [group, scope, object, fn, grantedBy] of rows) {
      for (const side of ['read', 'write']) {
        const [code, reply] = await status(sessions[`${group}-${side}`], 'session', 'access', { scope, object, function: fn });
        assert.equal(code, 0);
        assert.equal(reply.access, side === grantedBy, `${group} ${side} side: ${scope} ${object} ${fn}`);
      }
    }
  });
});
