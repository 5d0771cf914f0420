'use strict';
// The Backup / Flash Firmware page in Chromium: backup download, restore with
// the readable-archive check, reset, flashing with and without the settings,
// the mtdblock section of advanced menu mode, and for each operation the
// addresses the page then probes for the router (the probes are
// intercepted: only the address the page came from is let through, and the
// page must reach the router there again when it is a candidate).
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loggedIn } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

const PAGE = 'admin/system/flash';
const IMAGE = path.join(process.env.ROUTER_BINARY_DIR || 'build', 'boot-stage/boot-test-kernel.img');
const DEFAULTS = ['192.168.1.1', 'router.lan'];

describe('Backup / Flash Firmware page', () => {
  let s, tmp, modeQueries = 0, probes = [], firstProbe = 0;

  before(async () => {
    s = await loggedIn(PAGE);
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'flash-page-'));
    await s.page.waitForSelector('#backup-download');
    s.page.on('request', (req) => {
      if (req.url().endsWith('/ubus') && (req.postData() || '').includes('"isAdvancedMenuEnabled"')) modeQueries++;
    });
    // The reconnect probes: only the page's own address over http answers.
    const own = new URL(s.router.base).host;
    await s.context.route(/\/luci-static\/resources\/icons\/loading\.gif\?/, (route) => {
      const u = new URL(route.request().url());
      if (!probes.length) firstProbe = Date.now();
      probes.push(`${u.protocol}//${u.host}`);
      return (u.host === own && u.protocol === 'http:') ? route.continue() : route.abort();
    });
  });
  after(async () => {
    if (s) await s.close();
    if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
  });

  const log = () => s.router.sh('logread');
  const settingsSum = () => s.router.sh('tar -cf - -C / etc/config | md5sum');
  async function open() {
    await s.page.goto(`${s.router.base}/cgi-bin/luci/${PAGE}`);
    await s.page.waitForSelector('#backup-download');
  }
  async function upload(button, file) {
    await s.page.click(button);
    await s.page.setInputFiles('#upload-file', file);
    await s.page.click('#upload-start');
  }
  const error = (text) => s.page.waitForSelector(`.alert-message >> text=${text}`);

  // The hosts probed after an operation, once each of `expectHosts` was
  // probed over http and https; with `back`, once the page has also left
  // for the router again at the address it came from.
  async function probed(expectHosts, back) {
    const want = expectHosts.flatMap((h) => [`http://${h}`, `https://${h}`]);
    await s.router.waitFor(() => want.every((w) => probes.includes(w)), 20000, `probes of ${expectHosts}`);
    if (back) {
      // the landing page there sends the browser on into the interface
      await s.page.waitForURL((u) => u.href.startsWith(s.router.base + '/cgi-bin/luci') && !u.href.includes(PAGE), { timeout: 20000 });
      await s.page.waitForLoadState('load');
    }
    return [...new Set(probes.map((p) => p.replace(/^https?:\/\//, '')))];
  }

  it('offers backup, restore, reset and flash, and no mtdblock section in normal mode', async () => {
    modeQueries = 0;
    await open();
    assert.equal(modeQueries, 1);
    for (const id of ['#backup', '#restore', '#sysupgrade', '#firstboot', '#restore-upload', '#sysupgrade-upload'])
      assert.ok(await s.page.$(id), id);
    assert.equal(await s.page.$('#mtdblock'), null);
    assert.equal((await s.page.textContent('.cbi-tabmenu')).trim(), 'Actions');
  });

  it('downloads a backup of the settings', async () => {
    const [download] = await Promise.all([s.page.waitForEvent('download'), s.page.click('#backup-download')]);
    assert.match(download.suggestedFilename(), /^backup-router-\d{4}-\d\d-\d\d\.tar\.gz$/);
    const file = path.join(tmp, 'backup.tar.gz');
    await download.saveAs(file);
    const names = execFileSync('tar', ['-tzf', file], { encoding: 'utf8' });
    assert.match(names, /^etc\/config\/network$/m);
  });

  it('refuses an archive that is not readable and changes nothing', async () => {
    const before = settingsSum();
    const junk = path.join(tmp, 'junk.tar.gz');
    fs.writeFileSync(junk, 'not an archive');
    await upload('#restore-upload', junk);
    await error('The uploaded backup archive is not readable');
    assert.equal(await s.page.$('#restore-confirm'), null);
    assert.equal(settingsSum(), before);
    assert.doesNotMatch(log(), /reboot requested/);
  });

  it('restores a readable archive with Continue, reboots and comes back at its own address first', async () => {
    const backup = path.join(tmp, 'mine.tar.gz');
    execFileSync('sh', ['-c', `"$0" --enter ${s.router.pid} -- sysupgrade -b - > '${backup}'`, s.router.sandbox]);
    s.router.sh('uci set system.@system[0].hostname=changed && uci commit system');
    await open();
    await upload('#restore-upload', backup);
    await s.page.waitForSelector('#backup-files');
    assert.match(await s.page.textContent('#backup-files'), /etc\/config\/system/);
    probes = [];
    const start = Date.now();
    await s.page.click('#restore-confirm');
    await s.page.waitForSelector('#reconnect');
    assert.equal(s.router.get('system.@system[0].hostname'), 'router');
    await s.router.waitFor(() => /reboot requested/.test(log()), 10000, 'the reboot');
    const own = new URL(s.router.base).host;
    assert.deepEqual(await probed([own, ...DEFAULTS], true), [own, ...DEFAULTS]);
    assert.ok(firstProbe - start >= 5000, 'the probes start after 5 s');
  });

  it('refuses an image that fails the check, with its reason, and flashes nothing', async () => {
    await open();
    const bad = path.join(tmp, 'bad.bin');
    fs.writeFileSync(bad, 'this is no firmware\n'.repeat(20));
    await upload('#sysupgrade-upload', bad);
    await error('Image check failed: not an ELF file');
    assert.equal(await s.page.$('#sysupgrade-confirm'), null);
    assert.doesNotMatch(log(), /flashing/);
  });

  it('flashes keeping the settings and looks for the router only where the page came from', async () => {
    await open();
    await upload('#sysupgrade-upload', IMAGE);
    await s.page.waitForSelector('#sysupgrade-confirm');
    assert.equal(await s.page.isChecked('#keep-settings'), true);
    assert.match(await s.page.textContent('.modal'), new RegExp(`${fs.statSync(IMAGE).size} bytes`));
    probes = [];
    await s.page.click('#sysupgrade-confirm');
    await s.router.waitFor(() => /flashing \/tmp\/firmware\.bin, keeping the settings/.test(log()), 10000, 'the flash');
    assert.deepEqual(await probed([new URL(s.router.base).host], true), [new URL(s.router.base).host]);
  });

  it('flashes without the settings and looks for the router at its defaults only', async () => {
    await open();
    await upload('#sysupgrade-upload', IMAGE);
    await s.page.waitForSelector('#sysupgrade-confirm');
    await s.page.uncheck('#keep-settings');
    probes = [];
    await s.page.click('#sysupgrade-confirm');
    await s.router.waitFor(() => /flashing \/tmp\/firmware\.bin without the settings/.test(log()), 10000, 'the flash');
    assert.deepEqual(await probed(DEFAULTS, false), DEFAULTS);
    assert.ok(s.page.url().startsWith(`${s.router.base}/cgi-bin/luci/${PAGE}`), 'still waiting on the page');
  });

  it('resets to the defaults and looks for the router at its defaults only', async () => {
    // the default local host name is the shipped one, whatever is set now
    s.router.sh('uci set system.@system[0].hostname=edge && uci commit system');
    await open();
    await s.page.click('#firstboot');
    probes = [];
    await s.page.click('#firstboot-confirm');
    await s.router.waitFor(() => /firstboot: settings reset/.test(log()), 10000, 'the reset');
    assert.deepEqual(await probed(DEFAULTS, false), DEFAULTS);
  });

  it('shows the mtdblock section in advanced menu mode only when /proc/mtd names partitions', async () => {
    await s.ubus('luci', 'toggleAdvancedMenu');
    s.router.sh('cat /proc/mtd 2>/dev/null | grep -q "^mtd" && exit 1 || exit 0');
    await open();
    assert.equal(await s.page.$('#mtdblock'), null, 'this kernel has no flash partitions');

    // The kernel's partition list as a router with flash would show it.
    const mtd = 'dev:    size   erasesize  name\nmtd0: 00030000 00010000 "u-boot"\nmtd2: 00001000 00001000 "hard_config"\n';
    await s.page.route('**/ubus', async (route) => {
      const body = route.request().postData() || '';
      if (!body.includes('"/proc/mtd"')) return route.continue();
      const { id } = JSON.parse(body);
      return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ jsonrpc: '2.0', id, result: [0, { data: mtd }] }) });
    });
    await open();
    const choices = await s.page.$$eval('#mtdblock option', (os) => os.map((o) => [o.value, o.textContent]));
    assert.deepEqual(choices, [['0', 'u-boot'], ['2', 'hard_config']]);
    assert.deepEqual(await s.page.$$eval('#mtdblock-contents .cbi-value-title', (ls) => ls.map((l) => l.textContent.trim())),
      ['Choose mtdblock', 'Download mtdblock']);
    assert.equal((await s.page.textContent('#mtdblock-download')).trim(), 'Save mtdblock');
    s.router.sh('printf hardconfig > /dev/mtdblock2');
    await s.page.selectOption('#mtdblock', '2');
    const [download] = await Promise.all([s.page.waitForEvent('download'), s.page.click('#mtdblock-download')]);
    assert.equal(download.suggestedFilename(), 'hard_config.bin');
    const file = path.join(tmp, 'block.bin');
    await download.saveAs(file);
    assert.equal(fs.readFileSync(file, 'utf8'), 'hardconfig');
    await s.page.unroute('**/ubus');
    await s.ubus('luci', 'toggleAdvancedMenu');
  });
});
