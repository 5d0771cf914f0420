'use strict';
// The scheduled-reboot list and instance form in a real browser.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn, submit } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

const LIST = 'admin/services/auto-reboot/periodic-reboot';
const id = (section, option) => `[id="cbid.periodic_reboot.${section}.${option}"]`;

describe('periodic reboot pages', () => {
  let router, page, sid, close, added;

  before(async () => {
    ({ router, page, sid, close } = await loggedIn(LIST));
  });

  after(async () => { await close?.(); });

  const list = () => page.goto(`${router.base}/cgi-bin/luci/${LIST}`);
  const form = (section) => page.goto(`${router.base}/cgi-bin/luci/${LIST}/${section}`);
  const cells = (section) => page.$$eval(`tr[data-section="${section}"] td`,
    (tds) => tds.map((td) => td.textContent.trim()));
  const selectedText = (selector) => page.$eval(selector, (s) => s.options[s.selectedIndex].textContent.trim());
  const chosenDays = (section) => page.$$eval(`${id(section, 'days')} input:checked`, (bs) => bs.map((b) => b.value));
  const staged = (section) => router.stagedSection(sid, 'periodic_reboot', section);

  // Picks exactly these days in the drop-down as a person would.
  async function chooseDays(section, days) {
    const dd = id(section, 'days');
    await page.click(`${dd} .cbi-dropdown-summary`);
    for (const d of days) await page.check(`${dd} li[data-value="${d}"] input`);
    for (const d of ['mon', 'tue', 'wed', 'thu', 'fri', 'sat', 'sun'])
      if (!days.includes(d)) await page.uncheck(`${dd} li[data-value="${d}"] input`);
    // a click elsewhere in the form closes the list
    await page.click(`label[for="cbid.periodic_reboot.${section}.days"]`);
  }

  it('adds an instance and goes straight to its form', async () => {
    await list();
    await submit(page, 'input.cbi-button-add[value="Add"]');
    const names = router.sections('periodic_reboot', 'reboot_instance', sid);
    assert.equal(names.length, 1);
    added = names[0];
    assert.match(page.url(), new RegExp(`${LIST}/${added}$`));
    assert.deepEqual(staged(added), { enable: '0', action: '1', hour: '12', minute: '00', days: 'mon' });
    assert.equal(router.section('periodic_reboot', added), null, 'staged only');
    assert.equal(await page.isChecked(id(added, 'enable')), false);
    assert.equal(await selectedText(id(added, 'action')), 'Device reboot');
    assert.deepEqual(await chosenDays(added), ['mon']);
    assert.equal(await page.textContent(`${id(added, 'days')} .cbi-dropdown-summary`), 'Monday');
    assert.equal(await page.inputValue(id(added, 'time')), '12:00');
    await list();
    assert.deepEqual((await cells(added)).slice(0, 3), ['Reboot', 'Mon', '12:00']);
    assert.equal(await page.isChecked(id(added, 'enable')), false);
  });

  it('saves three days and a time as days, hour and minute', async () => {
    await form(added);
    await chooseDays(added, ['fri', 'mon', 'wed']);
    await page.fill(id(added, 'time'), '07:30');
    await submit(page, 'input[name="cbi.save"]');
    const s = staged(added);
    assert.equal(s.days, 'mon,wed,fri');
    assert.equal(s.hour, '07');
    assert.equal(s.minute, '30');
    assert.equal(s.time, undefined, 'the time field has no option of its own');
    await list();
    assert.deepEqual((await cells(added)).slice(0, 3), ['Reboot', 'Mon, Wed, Fri', '07:30']);
    await form(added);
    assert.deepEqual(await chosenDays(added), ['mon', 'wed', 'fri']);
  });

  it('does not let the last chosen day be deselected', async () => {
    await form(added);
    await chooseDays(added, ['tue']);
    const dd = id(added, 'days');
    await page.click(`${dd} .cbi-dropdown-summary`);
    await page.click(`${dd} li[data-value="tue"] input`);
    assert.deepEqual(await chosenDays(added), ['tue']);
  });

  it('reports a form without any day as missing and stores nothing', async () => {
    await form(added);
    const before = router.changes(sid, 'periodic_reboot');
    await page.$$eval(`${id(added, 'days')} input`, (bs) => bs.forEach((b) => { b.checked = false; }));
    await submit(page, 'input[name="cbi.save"]');
    assert.match(await page.textContent('.cbi-map-error'), /required/);
    assert.equal(router.changes(sid, 'periodic_reboot'), before);
  });

  for (const value of ['24:00', '7:30', '12:60', '1230', '12:00x']) {
    it(`rejects the time "${value}" and stores nothing`, async () => {
      await form(added);
      const before = router.changes(sid, 'periodic_reboot');
      await chooseDays(added, ['sat']);
      await page.fill(id(added, 'time'), value);
      assert.match(await page.getAttribute(id(added, 'time'), 'class'), /cbi-input-invalid/);
      await submit(page, 'input[name="cbi.save"]');
      assert.match(await page.textContent('.cbi-form-error'), /invalid/);
      assert.equal(await page.inputValue(id(added, 'time')), value);
      assert.equal(router.changes(sid, 'periodic_reboot'), before);
    });
  }

  it('reports an empty time as missing', async () => {
    await form(added);
    const before = router.changes(sid, 'periodic_reboot');
    await page.fill(id(added, 'time'), '');
    await submit(page, 'input[name="cbi.save"]');
    assert.match(await page.textContent('.cbi-map-error'), /required/);
    assert.equal(router.changes(sid, 'periodic_reboot'), before);
  });

  for (const [value, hour, minute] of [['00:00', '00', '00'], ['23:59', '23', '59'], ['08:05', '08', '05']]) {
    it(`accepts the time ${value}`, async () => {
      await form(added);
      await page.fill(id(added, 'time'), value);
      assert.doesNotMatch(await page.getAttribute(id(added, 'time'), 'class'), /cbi-input-invalid/);
      await submit(page, 'input[name="cbi.save"]');
      assert.equal(staged(added).hour, hour);
      assert.equal(staged(added).minute, minute);
    });
  }

  it('shows the modem only for Modem reboot and removes it with Device reboot', async () => {
    await form(added);
    assert.equal(await page.$(id(added, 'modem')), null);
    await page.selectOption(id(added, 'action'), '2');
    await page.selectOption(id(added, 'modem'), '2');
    await submit(page, 'input[name="cbi.save"]');
    assert.equal(staged(added).modem, '2');
    await page.selectOption(id(added, 'action'), '1');
    assert.equal(await page.$(id(added, 'modem')), null);
    await submit(page, 'input[name="cbi.save"]');
    assert.equal(staged(added).action, '1');
    assert.equal(staged(added).modem, undefined);
  });

  it('removes enable when unticked in the form, writes 0 when unticked in the list', async () => {
    await form(added);
    await page.check(id(added, 'enable'));
    await submit(page, 'input[name="cbi.save"]');
    assert.equal(staged(added).enable, '1');
    await page.uncheck(id(added, 'enable'));
    await submit(page, 'input[name="cbi.save"]');
    assert.equal(staged(added).enable, undefined);
    await list();
    await page.check(id(added, 'enable'));
    await submit(page, 'input[name="cbi.save"]');
    assert.equal(staged(added).enable, '1');
    await page.uncheck(id(added, 'enable'));
    await submit(page, 'input[name="cbi.save"]');
    assert.equal(staged(added).enable, '0');
  });

  it('writes the cron lines of enabled instances on Save & Apply only', async () => {
    await form(added);
    await page.check(id(added, 'enable'));
    await chooseDays(added, ['mon', 'wed', 'fri']);
    await page.fill(id(added, 'time'), '07:30');
    await submit(page, 'input[name="cbi.save"]');
    assert.doesNotMatch(router.crontab(), /# periodic_reboot/);
    await submit(page, 'input[name="cbi.apply"]');
    assert.match(page.url(), new RegExp(`${LIST}$`));
    assert.equal(router.changes(sid, 'periodic_reboot'), '');
    await router.waitFor(() => /# periodic_reboot/.test(router.crontab()), 10000, 'cron line');
    const lines = router.crontab().split('\n').filter((l) => l.includes('# periodic_reboot'));
    assert.deepEqual(lines, ['30 07 * * mon,wed,fri /sbin/reboot # periodic_reboot']);
  });

  it('opens stored days sun,mon with both selected and saves mon,sun', async () => {
    const name = router.sections('periodic_reboot', 'reboot_instance')[0];
    router.sh(`uci set periodic_reboot.${name}.days=sun,mon && uci set periodic_reboot.${name}.action=2 && uci set periodic_reboot.${name}.modem=1 && uci commit periodic_reboot`);
    await form(name);
    assert.deepEqual(await chosenDays(name), ['mon', 'sun']);
    await submit(page, 'input[name="cbi.apply"]');
    assert.equal(router.get(`periodic_reboot.${name}.days`), 'mon,sun');
    await router.waitFor(() => router.crontab().includes('/usr/sbin/reboot_modem.sh 1 # periodic_reboot'), 10000, 'modem reboot line');
    assert.match(router.crontab(), /^30 07 \* \* mon,sun \/usr\/sbin\/reboot_modem\.sh 1 # periodic_reboot$/m);
  });

  it('opens an unknown stored action as Device reboot and saves 1', async () => {
    const name = router.sections('periodic_reboot', 'reboot_instance')[0];
    router.sh(`uci set periodic_reboot.${name}.action=3 && uci commit periodic_reboot`);
    await list();
    assert.equal((await cells(name))[0], 'None');
    await form(name);
    assert.equal(await selectedText(id(name, 'action')), 'Device reboot');
    await submit(page, 'input[name="cbi.save"]');
    assert.equal(staged(name).action, '1');
  });

  it('shows dashes for unset days or time and stored texts as text', async () => {
    const cases = [
      ['t_hour', { action: '2', days: 'sun', hour: '23' }, ['Modem reboot', 'Sun', '-']],
      ['t_minute', { minute: '05' }, ['None', '-', '-']],
      ['t_markup', { action: '1', days: 'mon,<b>x</b>', hour: '<i>1</i>', minute: '00' },
        ['Reboot', 'Mon, <b>x</b>', '<i>1</i>:00']]
    ];
    const set = (name, o) => Object.entries(o).map(([k, v]) => `uci set periodic_reboot.${name}.${k}='${v}'`);
    router.sh(cases.flatMap(([name, o]) => [`uci set periodic_reboot.${name}=reboot_instance`, ...set(name, o)])
      .concat('uci commit periodic_reboot').join(' && '));
    try {
      await list();
      for (const [name, , expected] of cases) {
        assert.deepEqual((await cells(name)).slice(0, 3), expected, name);
        assert.equal(await page.$(`tr[data-section="${name}"] b, tr[data-section="${name}"] i`), null, name);
      }
    } finally {
      router.sh(cases.map(([name]) => `uci delete periodic_reboot.${name}`).concat('uci commit periodic_reboot').join(' && '));
    }
  });

  it('shows the form without fields for a section that does not exist', async () => {
    await form('periodic_reboot');
    assert.equal(await page.$('select, input.cbi-input-text, .cbi-dropdown'), null);
  });

  it('deletes an instance from the list', async () => {
    const name = router.sections('periodic_reboot', 'reboot_instance', sid)[0];
    await list();
    await submit(page, `tr[data-section="${name}"] input[value="Delete"]`);
    assert.equal(await page.$(`tr[data-section="${name}"]`), null);
    assert.deepEqual(router.sections('periodic_reboot', 'reboot_instance', sid), []);
    await submit(page, 'input[name="cbi.apply"]');
    await router.waitFor(() => !/# periodic_reboot/.test(router.crontab()), 10000, 'cron line removed');
  });
});
