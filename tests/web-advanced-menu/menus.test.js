'use strict';
// The advanced menu mode in the menus of a logged-in browser: the six expert
// entries, the Switch entry's two conditions, the menu cache that keeps the
// menu files' conditions until the caches go, and the not-found page for
// hidden entries, also when their address is typed in.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn } = require(path.join(__dirname, '../lib/luci-session.js'));

// The five entries of the menu files, then the Switch of the network menu controller.
const MENU_FILE_ENTRIES = ['admin/status/dmesg', 'admin/status/processes', 'admin/system/startup',
  'admin/system/mounts', 'admin/system/leds'];
const SWITCH = 'admin/network/switch';
const EXPERT = [...MENU_FILE_ENTRIES, SWITCH];
// Entries of both modes.
const ALWAYS = ['admin/status/overview', 'admin/system/system', 'admin/system/flash', 'admin/network/network'];

describe('advanced menu mode in the menus', () => {
  let s;

  before(async () => { s = await loggedIn(); });
  after(async () => { if (s) await s.close(); });

  const advanced = async () => (await s.ubus('luci', 'isAdvancedMenuEnabled'))[1].result;
  const toggle = async () => {
    const [status, data] = await s.ubus('luci', 'toggleAdvancedMenu');
    assert.equal(status, 0);
    assert.deepEqual(data, { result: true });
  };

  // Which of `paths` the menu of a freshly loaded page links to.
  async function linked(paths) {
    await s.page.goto(`${s.router.base}/cgi-bin/luci/admin/status/overview`);
    const hrefs = await s.page.$$eval('a[href]', (as) => as.map((a) => new URL(a.href).pathname));
    return paths.filter((p) => hrefs.includes('/cgi-bin/luci/' + p));
  }

  // The status each of `paths` answers when typed in.
  async function statuses(paths) {
    const out = {};
    for (const p of paths) out[p] = (await s.page.goto(`${s.router.base}/cgi-bin/luci/${p}`)).status();
    return out;
  }
  const all = (paths, status) => Object.fromEntries(paths.map((p) => [p, status]));

  const addSwitch = () => s.router.sh('uci set network.switch0=switch && uci set network.switch0.name=switch0 && uci commit network');
  const removeSwitch = () => s.router.sh('uci -q delete network.switch0; uci commit network');

  it('is off after the boot: the six entries are missing and typed-in addresses get the not-found page', async () => {
    assert.equal(await advanced(), false);
    assert.deepEqual(await linked([...EXPERT, ...ALWAYS]), ALWAYS);
    assert.deepEqual(await statuses(EXPERT), all(EXPERT, 404));
    assert.match(await s.page.textContent('body'), /not found|No page is registered/i);
  });

  it('shows the menu-file entries after one switch and hides them after the second', async () => {
    await toggle();
    assert.equal(await advanced(), true);
    assert.deepEqual(await linked(EXPERT), MENU_FILE_ENTRIES, 'no Switch without a switch section');
    assert.deepEqual(await statuses([...MENU_FILE_ENTRIES, SWITCH]),
      { ...all(MENU_FILE_ENTRIES, 200), [SWITCH]: 404 });
    await toggle();
    assert.equal(await advanced(), false);
    assert.deepEqual(await linked(EXPERT), []);
    assert.deepEqual(await statuses(EXPERT), all(EXPERT, 404));
  });

  it('shows Switch only with both the mode and a switch section, at the next request', async () => {
    addSwitch();
    assert.deepEqual(await linked([SWITCH]), [], 'normal mode');
    await toggle();
    assert.deepEqual(await linked([SWITCH]), [SWITCH]);
    assert.equal((await statuses([SWITCH]))[SWITCH], 200);
    removeSwitch();
    assert.deepEqual(await linked([SWITCH]), [], 'the section is gone');
    addSwitch();
    await toggle();
    assert.deepEqual(await linked([SWITCH]), []);
  });

  it('follows a flag made by hand: Switch at once, the menu-file entries once the caches go', async () => {
    assert.deepEqual(await linked(EXPERT), [], 'the cached menu tree holds the normal mode');
    s.router.sh('touch /var/advanced_menu');
    assert.equal(await advanced(), true);
    assert.deepEqual(await linked(EXPERT), [SWITCH]);
    assert.deepEqual(await statuses(MENU_FILE_ENTRIES), all(MENU_FILE_ENTRIES, 404));

    s.router.sh('rm -rf /tmp/luci-*');
    assert.deepEqual(await linked(EXPERT), EXPERT);

    s.router.sh('rm /var/advanced_menu');
    assert.deepEqual(await linked(EXPERT), MENU_FILE_ENTRIES, 'Switch goes at once, the rest stays cached');
    assert.deepEqual(await statuses([SWITCH]), { [SWITCH]: 404 });

    s.router.sh('rm -rf /tmp/luci-*');
    assert.deepEqual(await linked(EXPERT), []);
  });

  it('counts only a regular file as the flag for the menu-file entries', async () => {
    s.router.sh('mkdir /var/advanced_menu && rm -rf /tmp/luci-*');
    assert.equal(await advanced(), true);
    assert.deepEqual(await linked(EXPERT), [SWITCH]);
    s.router.sh('rmdir /var/advanced_menu && rm -rf /tmp/luci-*');
    removeSwitch();
  });

  it('names the six entries in the side menu and places them by their order', async () => {
    addSwitch();
    await toggle();
    await s.page.goto(`${s.router.base}/cgi-bin/luci/admin/status/overview`);
    // the groups' entries of both modes and of advanced menu mode, as the side menu lists them
    const known = ['Overview', 'Kernel Log', 'Processes', 'System', 'Startup', 'Mount Points', 'LED Configuration',
      'Backup / Flash Firmware', 'Interfaces', 'Switch'];
    await s.page.waitForSelector('#mainmenu > ul.nav > li > a.menu');
    const groups = Object.fromEntries(await s.page.$$eval('#mainmenu > ul.nav > li > a.menu', (heads) =>
      heads.map((a) => [a.textContent,
        [...a.parentNode.querySelectorAll(':scope > ul.slide-menu > li > a')].map((e) => e.textContent)])));
    const shown = (group) => (groups[group] || []).filter((title) => known.includes(title));
    assert.deepEqual(shown('Status'), ['Overview', 'Kernel Log', 'Processes']);
    assert.deepEqual(shown('System'), ['System', 'Startup', 'Mount Points', 'LED Configuration', 'Backup / Flash Firmware']);
    assert.deepEqual(shown('Network'), ['Interfaces', 'Switch']);
    await toggle();
    removeSwitch();
  });
});
