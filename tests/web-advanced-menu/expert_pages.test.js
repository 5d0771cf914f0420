'use strict';
// The six pages of the advanced menu mode in Chromium, each with its data:
// kernel log, processes, start scripts (enabled and disabled from the page),
// mounts, LEDs from /sys/class/leds with their `led` sections, and the switch.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn } = require(path.join(__dirname, '../lib/luci-session.js'));

describe('expert pages', () => {
  let s;

  before(async () => {
    s = await loggedIn();
    s.router.sh('uci set network.switch0=switch && uci set network.switch0.name=switch0 && ' +
      'uci set network.vlan1=switch_vlan && uci set network.vlan1.device=switch0 && uci set network.vlan1.vlan=1 && ' +
      "uci set network.vlan1.ports='0 1 2 3 6t' && uci commit network");
    s.router.sh('mkdir -p /sys/class/leds/tq72:green:wan && cd /sys/class/leds/tq72:green:wan && ' +
      "echo 0 > brightness && echo 1 > max_brightness && echo '[none] timer netdev' > trigger");
    await s.ubus('luci', 'toggleAdvancedMenu');
  });
  after(async () => { if (s) await s.close(); });

  const open = async (p) => {
    const response = await s.page.goto(`${s.router.base}/cgi-bin/luci/${p}`);
    assert.equal(response.status(), 200, p);
  };
  const cells = (selector) => s.page.$$eval(selector, (rows) => rows.map((r) =>
    [...r.querySelectorAll('td')].map((td) => td.textContent.trim())));

  it('Kernel Log shows what dmesg prints', async () => {
    await open('admin/status/dmesg');
    await s.page.waitForSelector('#syslog');
    const shown = await s.page.inputValue('#syslog');
    const dmesg = s.router.sh('dmesg 2>&1 | tail -n 1').trim();
    assert.ok(shown.includes(dmesg), 'the last kernel line is on the page');
  });

  it('Processes lists the router\'s processes', async () => {
    await open('admin/status/processes');
    await s.page.waitForSelector('#processes tr[data-pid]');
    const rows = await cells('#processes tr[data-pid]');
    const procd = rows.find((r) => /\/sbin\/procd/.test(r[2]));
    assert.ok(procd, 'procd is listed');
    assert.equal(procd[1], 'root');
    assert.match(procd[3], /^[\d.]+%$/);
    assert.match(procd[4], /^\d+ KiB$/);
  });

  it('Startup lists the start scripts in start order and disables and enables them', async () => {
    await open('admin/system/startup');
    await s.page.waitForSelector('#initscripts tr[data-name]');
    const names = await s.page.$$eval('#initscripts tr[data-name]', (rows) => rows.map((r) => r.dataset.name));
    assert.ok(names.indexOf('network') < names.indexOf('quil_modems'), 'network (20) before quil_modems (50)');
    const row = '#initscripts tr[data-name="cron"]';
    assert.deepEqual((await cells(row))[0].slice(0, 2), ['45', 'cron']);
    await s.page.click(`${row} button[data-action="disable"]`);
    await s.page.waitForSelector(`${row} button[data-action="enable"]`);
    assert.equal(s.router.sh('ls /etc/rc.d | grep cron || true'), '');
    await s.page.click(`${row} button[data-action="enable"]`);
    await s.page.waitForSelector(`${row} button[data-action="disable"]`);
    assert.equal(s.router.sh('ls /etc/rc.d | grep cron').trim(), 'K90cron\nS45cron');
  });

  it('Mount Points shows the mounted file systems with their use', async () => {
    await open('admin/system/mounts');
    await s.page.waitForSelector('#mounts tr[data-mount="/"]');
    const [root] = await cells('#mounts tr[data-mount="/"]');
    assert.equal(root[1], '/');
    assert.match(root[3], /^[\d.]+ \w?i?B \/ [\d.]+ \w?i?B$/);
    assert.match(root[4], /\(\d+%\)$/);
  });

  it('LED Configuration shows the board\'s LEDs and offers them for its led sections', async () => {
    await open('admin/system/leds');
    await s.page.waitForSelector('#leds tr[data-led]');
    assert.deepEqual(await cells('#leds tr[data-led]'), [['tq72:green:wan', '0 / 1', 'none']]);
    await s.page.click('#cbi-system-led .cbi-button-add');
    const select = await s.page.waitForSelector('select[id$=".sysfs"]');
    const choices = await select.$$eval('option', (os) => os.map((o) => o.value).filter((v) => v));
    assert.deepEqual(choices, ['tq72:green:wan']);
    const triggers = await s.page.$$eval('select[id$=".trigger"] option', (os) => os.map((o) => o.value).filter((v) => v));
    assert.deepEqual(triggers, ['netdev', 'none', 'timer']);
  });

  it('Switch shows the switch and its VLANs', async () => {
    await open('admin/network/switch');
    await s.page.waitForSelector('#cbi-network-switch0');
    assert.match(await s.page.textContent('#cbi-network-switch0'), /switch0/);
    assert.equal(await s.page.inputValue('[id="widget.cbid.network.vlan1.ports"]'), '0 1 2 3 6t');
  });
});
