'use strict';
// The System box of the status overview in a real browser: the framework's
// rows from `system` `board`/`info` and the serial number and MAC addresses
// from the board information file.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Router, browser, translatingBrowser, openOverview } = require('./status_page.js');

const BOX = '#status-10_system';
const BOARD_FILE = '/var/quil_board_info.json';
const LABELS = ['Hostname', 'Model', 'Serial Number', 'Hardware MAC', 'Architecture', 'Firmware Version',
  'Kernel Version', 'Local Time', 'Uptime', 'Load Average'];

// The box's rows as [label, value] pairs, once it shows.
async function rows(page) {
  await page.waitForSelector(`${BOX} table tr`, { state: 'visible', timeout: 15000 });
  return page.$$eval(`${BOX} table tr`, (trs) => trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
}

async function row(page, label) {
  return Object.fromEntries(await rows(page))[label];
}

describe('System box', () => {
  let router, context, page;
  before(async () => {
    router = await Router.boot();
    context = await browser();
    page = await openOverview(context, router);
  });
  after(async () => {
    await context?.close();
    await router?.stop();
  });

  const reopen = async () => {
    await page.reload();
    await page.waitForSelector(`${BOX} table`, { state: 'visible', timeout: 15000 });
  };

  test('rows in order, with the framework values and the board information file', async () => {
    const board = JSON.parse(router.sh('ubus call system board'));
    const info = JSON.parse(router.sh(`cat ${BOARD_FILE}`));
    const shown = await rows(page);
    assert.deepEqual(shown.map((r) => r[0]), LABELS);
    assert.equal(await page.$eval(`${BOX} h3`, (h) => h.textContent), 'System');
    const values = Object.fromEntries(shown);
    assert.equal(values.Hostname, board.hostname);
    assert.equal(values.Model, board.model);
    assert.equal(values['Serial Number'], info.serial_number);
    assert.equal(values['Hardware MAC'],
      `Internal: ${info.mac_internal}, LAN: ${info.mac_lan}, WAN: ${info.mac_wan}`);
    assert.equal(values.Architecture, board.system);
    // The release description alone, no web framework version beside it.
    assert.equal(values['Firmware Version'], board.release.description);
    assert.equal(values['Kernel Version'], board.kernel);
    assert.match(values['Local Time'], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.match(values.Uptime, /^(\d+d )?\d+h \d+m \d+s$/);
    assert.match(values['Load Average'], /^\d+\.\d\d, \d+\.\d\d, \d+\.\d\d$/);
    assert.deepEqual(await page.$$eval(`${BOX} tr > td:first-child`, (l) => l.map((td) => td.getAttribute('width'))),
      LABELS.map(() => '33%'));
  });

  test('board information file missing, empty, unreadable or incomplete', async () => {
    const full = { mac_internal: '00A0C6000000', serial_number: 'TQ72-0001', mac_wan: '00A0C6000002',
      board_version: '1.0', mac_lan: '00A0C6000001' };
    const without = (key) => JSON.stringify(Object.fromEntries(Object.entries(full).filter(([k]) => k !== key)));
    const allMacs = 'Internal: 00A0C6000000, LAN: 00A0C6000001, WAN: 00A0C6000002';
    const cases = [
      ['as the writer makes it', JSON.stringify(full), 'TQ72-0001', allMacs],
      ['with a line end', JSON.stringify(full) + '\n', 'TQ72-0001', allMacs],
      ['missing', null, '?', '?'],
      ['empty', '', '?', '?'],
      ['a directory', 'DIRECTORY', '?', '?'],
      ['without "mac_lan"', without('mac_lan'), 'TQ72-0001', '?'],
      ['without "mac_internal"', without('mac_internal'), 'TQ72-0001', '?'],
      ['without "serial_number"', without('serial_number'), '?', allMacs],
      ['an empty object', '{}', '?', '?'],
    ];
    for (const [what, content, serial, mac] of cases) {
      router.sh(`rm -rf ${BOARD_FILE}`);
      if (content === 'DIRECTORY') router.sh(`mkdir ${BOARD_FILE}`);
      else if (content !== null) router.writeFile(BOARD_FILE, content);
      await reopen();
      const values = Object.fromEntries(await rows(page));
      assert.equal(values['Serial Number'], serial, what);
      assert.equal(values['Hardware MAC'], mac, what);
      // The other rows do not depend on the file.
      assert.notEqual(values.Hostname, '?', what);
      assert.notEqual(values.Model, '?', what);
    }
    router.sh(`rm -rf ${BOARD_FILE}`);
  });

  test('without a release block the firmware version is empty', async () => {
    router.sh('mv /etc/openwrt_release /tmp/openwrt_release.saved');
    try {
      assert.equal(JSON.parse(router.sh('ubus call system board')).release, undefined);
      await reopen();
      assert.equal(await row(page, 'Firmware Version'), '');
    } finally {
      router.sh('mv /tmp/openwrt_release.saved /etc/openwrt_release');
    }
  });

  test('the title and the labels go through the translation call, the MAC format does not', async () => {
    const translating = await translatingBrowser();
    try {
      router.writeFile(BOARD_FILE, JSON.stringify({ mac_internal: '00A0C6000000', serial_number: 'TQ72-0001',
        mac_wan: '00A0C6000002', board_version: '1.0', mac_lan: '00A0C6000001' }));
      const p = await openOverview(translating, router);
      const shown = await rows(p);
      assert.equal(await p.$eval(`${BOX} h3`, (h) => h.textContent), '[System]');
      assert.deepEqual(shown.map((r) => r[0]), LABELS.map((label) => `[${label}]`));
      assert.equal(Object.fromEntries(shown)['[Hardware MAC]'],
        'Internal: 00A0C6000000, LAN: 00A0C6000001, WAN: 00A0C6000002');
    } finally {
      await translating.close();
    }
  });

  test('markup in the host name and the board information shows as text', async () => {
    const hostname = '<b>r1</b>&amp;<img src=x>';
    router.sh(`printf '%s' '${hostname}' > /proc/sys/kernel/hostname`);
    router.writeFile(BOARD_FILE, JSON.stringify({ mac_internal: '<i>a</i>', serial_number: '<script>s</script>',
      mac_wan: '<u>c</u>', board_version: '1', mac_lan: '"b"' }));
    await reopen();
    const values = Object.fromEntries(await rows(page));
    assert.equal(values.Hostname, hostname);
    assert.equal(values['Serial Number'], '<script>s</script>');
    assert.equal(values['Hardware MAC'], 'Internal: <i>a</i>, LAN: "b", WAN: <u>c</u>');
    assert.equal(await page.$$eval(`${BOX} td *`, (l) => l.length), 0);
  });
});
