'use strict';
// The watchdog rules table and rule form in a real browser.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn, submit } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

const TABLE = 'admin/services/auto-reboot/ping-reboot';
const id = (section, option) => `[id="cbid.ping_reboot.${section}.${option}"]`;

describe('watchdog pages', () => {
  let router, page, sid, close;

  before(async () => {
    ({ router, page, sid, close } = await loggedIn(TABLE));
  });

  after(async () => { await close?.(); });

  const table = () => page.goto(`${router.base}/cgi-bin/luci/${TABLE}`);
  const form = (section) => page.goto(`${router.base}/cgi-bin/luci/${TABLE}/${section}`);
  const cells = async (section) => page.$$eval(`tr[data-section="${section}"] td`,
    (tds) => tds.map((td) => td.textContent.trim()));
  const selectedText = (selector) => page.$eval(selector, (s) => s.options[s.selectedIndex].textContent.trim());
  const hiddenIntervals = (section) => page.$eval(id(section, 'time'),
    (s) => Array.from(s.options).filter((o) => o.hidden).map((o) => o.value));

  let added;

  it('is reached through the Services menu after logging in', async () => {
    assert.match(await page.title(), /Ping\/Wget Reboot/);
    await table();
    const entries = await page.$$eval('#mainmenu a', (as) => as.map((a) => [a.textContent.trim(), a.getAttribute('href')]));
    assert.ok(entries.some(([t, h]) => t === 'Auto Reboot' && h.endsWith('/admin/services/auto-reboot')));
    assert.ok(entries.some(([t, h]) => t === 'SMS Services' && h.endsWith('/admin/services/sms')));
    const titles = entries.map(([t]) => t);
    assert.ok(titles.indexOf('SMS Services') < titles.indexOf('Auto Reboot'), 'SMS Services sorts first');
    // the menu entry opens its first child, the rules table
    await page.goto(`${router.base}/cgi-bin/luci/admin/services/auto-reboot`);
    assert.equal(await page.textContent('.cbi-tblsection h3'), 'Ping Reboot Settings');
    assert.deepEqual(await page.$$eval('ul.tabs a', (as) => as.map((a) => a.textContent.trim())),
      ['Ping/Wget Reboot', 'Periodic Reboot']);
  });

  it('adds a rule that holds only enable 0 and shows None, dashes and an unticked box', async () => {
    const before = router.sections('ping_reboot', 'ping_reboot', sid);
    await table();
    await submit(page, 'input.btn[value="Add"]');
    const now = router.sections('ping_reboot', 'ping_reboot', sid);
    assert.equal(now.length, before.length + 1);
    added = now[now.length - 1];
    assert.deepEqual(router.stagedSection(sid, 'ping_reboot', added), { enable: '0' });
    // staged only: the committed package does not have it
    assert.equal(router.section('ping_reboot', added), null);
    const row = await cells(added);
    assert.deepEqual(row.slice(0, 6), ['-', 'None', '-', '-', '-', '-']);
    assert.equal(await page.isChecked(id(added, 'enable')), false);
  });

  it("opens the new rule's form with the defaults and saves all of them", async () => {
    await page.click(`tr[data-section="${added}"] input[value="Edit"]`);
    await page.waitForURL(`**/${TABLE}/${added}`);
    assert.equal(await selectedText(id(added, 'type')), 'Ping');
    assert.equal(await selectedText(id(added, 'action')), 'Device reboot');
    assert.equal(await selectedText(id(added, 'time')), '5 mins');
    assert.equal(await page.inputValue(id(added, 'time_out')), '10');
    assert.equal(await page.inputValue(id(added, 'packet_size')), '56');
    assert.equal(await page.inputValue(id(added, 'retry')), '2');
    assert.equal(await page.inputValue(id(added, 'host')), '8.8.8.8');
    assert.equal(await page.$(id(added, 'modem')), null, 'modem shows only for Modem reboot');
    assert.match(await page.$eval('input[value="Back to Overview"]', (b) => b.getAttribute('onclick')), new RegExp(`${TABLE}'`));
    await submit(page, 'input[name="cbi.save"]');
    assert.deepEqual(router.stagedSection(sid, 'ping_reboot', added), {
      enable: '0', type: 'ping', action: '1', time: '5', time_out: '10',
      packet_size: '56', retry: '2', host: '8.8.8.8'
    });
  });

  it('hides the short intervals while Device reboot is chosen and gives the choice back', async () => {
    await form(added);
    await page.selectOption(id(added, 'action'), '2');
    await page.selectOption(id(added, 'time'), '2');
    assert.deepEqual(await hiddenIntervals(added), []);
    await page.selectOption(id(added, 'action'), '1');
    assert.equal(await selectedText(id(added, 'time')), '5 mins');
    assert.deepEqual(await hiddenIntervals(added), ['1', '2', '3', '4']);
    await page.selectOption(id(added, 'action'), '3');
    assert.deepEqual(await hiddenIntervals(added), []);
    assert.equal(await selectedText(id(added, 'time')), '2 mins');
  });

  it('shows the modem only for Modem reboot and removes it when hidden', async () => {
    await form(added);
    await page.selectOption(id(added, 'action'), '2');
    assert.notEqual(await page.$(id(added, 'modem')), null);
    await page.selectOption(id(added, 'modem'), '2');
    await submit(page, 'input[name="cbi.save"]');
    let staged = router.stagedSection(sid, 'ping_reboot', added);
    assert.equal(staged.action, '2');
    assert.equal(staged.modem, '2');
    await page.selectOption(id(added, 'action'), '3');
    assert.equal(await page.$(id(added, 'modem')), null);
    await submit(page, 'input[name="cbi.save"]');
    staged = router.stagedSection(sid, 'ping_reboot', added);
    assert.equal(staged.action, '3');
    assert.equal(staged.modem, undefined);
  });

  it('hides the packet size for wget and removes it on saving', async () => {
    await form(added);
    await page.selectOption(id(added, 'type'), 'wget');
    assert.equal(await page.$(id(added, 'packet_size')), null);
    await submit(page, 'input[name="cbi.save"]');
    const staged = router.stagedSection(sid, 'ping_reboot', added);
    assert.equal(staged.type, 'wget');
    assert.equal(staged.packet_size, undefined);
    await page.selectOption(id(added, 'type'), 'ping');
    assert.equal(await page.inputValue(id(added, 'packet_size')), '56');
    await submit(page, 'input[name="cbi.save"]');
    assert.equal(router.stagedSection(sid, 'ping_reboot', added).packet_size, '56');
  });

  const invalid = [
    ['time_out', '0'], ['time_out', '10000'], ['time_out', 'ten'],
    ['packet_size', '1001'], ['packet_size', '-1'],
    ['retry', '0'], ['retry', '1a'],
    ['host', 'not a host'], ['host', '-bad.example']
  ];
  for (const [option, value] of invalid) {
    it(`refuses ${option} "${value}" while typing and on saving, storing nothing`, async () => {
      await form(added);
      const stagedBefore = router.changes(sid, 'ping_reboot');
      // another field changed at the same time must not be stored either
      await page.fill(id(added, 'retry'), option === 'retry' ? value : '7');
      await page.fill(id(added, option), value);
      assert.match(await page.getAttribute(id(added, option), 'class'), /cbi-input-invalid/);
      await submit(page, 'input[name="cbi.save"]');
      assert.match(await page.textContent('.cbi-form-error'), /invalid/);
      assert.match(await page.getAttribute(`#cbi-ping_reboot-${added}-${option}`, 'class'), /cbi-value-error/);
      assert.equal(await page.inputValue(id(added, option)), value);
      assert.equal(router.changes(sid, 'ping_reboot'), stagedBefore);
    });
  }

  it('reports an empty host as missing and stores nothing', async () => {
    await form(added);
    const stagedBefore = router.changes(sid, 'ping_reboot');
    await page.fill(id(added, 'host'), '');
    await submit(page, 'input[name="cbi.save"]');
    assert.match(await page.textContent('.cbi-map-error'), /required/);
    assert.equal(router.changes(sid, 'ping_reboot'), stagedBefore);
  });

  it('accepts host names and IPv6 addresses, and removes emptied numbers', async () => {
    await form(added);
    await page.fill(id(added, 'host'), 'fd00::1');
    await page.fill(id(added, 'time_out'), '');
    await page.fill(id(added, 'retry'), '9999');
    await submit(page, 'input[name="cbi.save"]');
    let staged = router.stagedSection(sid, 'ping_reboot', added);
    assert.equal(staged.host, 'fd00::1');
    assert.equal(staged.time_out, undefined);
    assert.equal(staged.retry, '9999');
    await page.fill(id(added, 'host'), 'router.example.com');
    await submit(page, 'input[name="cbi.save"]');
    staged = router.stagedSection(sid, 'ping_reboot', added);
    assert.equal(staged.host, 'router.example.com');
  });

  it('opens a rule stored with action 1 and time 3 at 5 mins and saves 5', async () => {
    const name = router.sections('ping_reboot', 'ping_reboot')[0];
    router.sh(`uci set ping_reboot.${name}.action=1 && uci set ping_reboot.${name}.time=3 && uci commit ping_reboot`);
    await form(name);
    assert.equal(await selectedText(id(name, 'time')), '5 mins');
    await submit(page, 'input[name="cbi.save"]');
    assert.equal(router.stagedSection(sid, 'ping_reboot', name).time, '5');
    router.uci('-P', `/var/run/rpcd/uci-${sid}`, 'revert', `ping_reboot.${name}`);
  });

  it('stores a short interval with Device reboot: the guard acts in the browser only', async () => {
    const name = router.sections('ping_reboot', 'ping_reboot')[0];
    await form(name);
    await page.selectOption(id(name, 'action'), '1');
    await page.$eval(id(name, 'time'), (s) => { s.value = '1'; });
    await submit(page, 'input[name="cbi.save"]');
    const staged = router.stagedSection(sid, 'ping_reboot', name);
    assert.equal(staged.action, '1');
    assert.equal(staged.time, '1');
    router.uci('-P', `/var/run/rpcd/uci-${sid}`, 'revert', `ping_reboot.${name}`);
  });

  it('shows None for an unknown action and stored minutes as they are', async () => {
    const name = router.sections('ping_reboot', 'ping_reboot')[0];
    router.sh(`uci set ping_reboot.${name}.action=7 && uci set ping_reboot.${name}.time=60 && uci commit ping_reboot`);
    await table();
    const row = await cells(name);
    assert.equal(row[1], 'None');
    assert.equal(row[2], '60');
  });

  it('escapes stored texts in the table', async () => {
    const name = router.sections('ping_reboot', 'ping_reboot')[0];
    router.sh(`uci set ping_reboot.${name}.host='<b>x</b>' && uci commit ping_reboot`);
    await table();
    assert.equal((await cells(name))[5], '<b>x</b>');
    assert.equal(await page.$(`tr[data-section="${name}"] b`), null);
    router.sh(`uci set ping_reboot.${name}.host=8.8.8.8 && uci set ping_reboot.${name}.action=1 && uci commit ping_reboot`);
  });

  it('shows the form without fields for a section that does not exist', async () => {
    await form('nosuchrule');
    assert.equal(await page.$('select, input.cbi-input-text'), null);
  });

  it('stages with Save and writes the cron line with Save & Apply', async () => {
    await form(added);
    await page.check(id(added, 'enable'));
    await page.selectOption(id(added, 'action'), '1');
    await page.selectOption(id(added, 'time'), '15');
    await page.fill(id(added, 'host'), '127.0.0.1');
    await submit(page, 'input[name="cbi.save"]');
    assert.equal(router.stagedSection(sid, 'ping_reboot', added).enable, '1');
    assert.equal(router.section('ping_reboot', added), null, 'Save only stages');
    assert.doesNotMatch(router.crontab(), /ping_reboot\.sh/);

    await submit(page, 'input[name="cbi.apply"]');
    // back on the table, with nothing left staged
    assert.match(page.url(), new RegExp(`${TABLE}$`));
    assert.equal(router.changes(sid, 'ping_reboot'), '');
    const committed = router.sections('ping_reboot', 'ping_reboot');
    const rule = committed.find((n) => router.get(`ping_reboot.${n}.host`) === '127.0.0.1');
    assert.ok(rule, 'rule committed');
    assert.equal(router.get(`ping_reboot.${rule}.enable`), '1');
    await router.waitFor(() => /\*\/15 \* \* \* \* \/usr\/sbin\/ping_reboot\.sh /.test(router.crontab()), 10000, 'cron line');
    const lines = router.crontab().split('\n').filter((l) => l.includes('ping_reboot.sh'));
    assert.deepEqual(lines, [`*/15 * * * * /usr/sbin/ping_reboot.sh ${rule}`]);
  });

  it('unticks a rule in the table, writing 0', async () => {
    const rule = router.sections('ping_reboot', 'ping_reboot').find((n) => router.get(`ping_reboot.${n}.enable`) === '1');
    await table();
    await page.uncheck(id(rule, 'enable'));
    await submit(page, 'input[name="cbi.apply"]');
    assert.equal(router.get(`ping_reboot.${rule}.enable`), '0');
    await router.waitFor(() => !/ping_reboot\.sh/.test(router.crontab()), 10000, 'cron line removed');
  });

  it('deletes a rule from the table', async () => {
    const names = router.sections('ping_reboot', 'ping_reboot', sid);
    const victim = names[names.length - 1];
    await table();
    await submit(page, `tr[data-section="${victim}"] input[value="Delete"]`);
    assert.equal(await page.$(`tr[data-section="${victim}"]`), null);
    assert.deepEqual(router.sections('ping_reboot', 'ping_reboot', sid), names.slice(0, -1));
    assert.match(router.changes(sid, 'ping_reboot'), new RegExp(`-ping_reboot\\.${victim}`));
  });
});
