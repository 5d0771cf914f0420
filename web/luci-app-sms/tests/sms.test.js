'use strict';
// The SMS keyword reboot page in a real browser, and what the keyword
// handler makes of the stored settings.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn, submit } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

const PAGE = 'admin/services/sms';

describe('SMS keyword reboot page', () => {
  let router, page, sid, close, section;

  before(async () => {
    ({ router, page, sid, close } = await loggedIn(PAGE));
    section = router.sections('sms', 'sms-reboot')[0];
  });

  after(async () => { await close?.(); });

  const open = () => page.goto(`${router.base}/cgi-bin/luci/${PAGE}`);
  const id = (option) => `[id="cbid.sms.${section}.${option}"]`;
  const numbers = () => page.$$eval(`${id('authorized_numbers')} input[type=text]`, (is) => is.map((i) => i.value));
  const committed = () => router.section('sms', section);

  // Hands one received message to the keyword handler; true when it
  // asked for a reboot.
  let reboots = 0;
  function sms(from, text) {
    router.sh(`printf 'From: %s\\nReceived: 24-01-01 10:00:00\\n\\n%b' '${from}' '${text}' > /tmp/sms-test && /usr/sbin/sms_handler.lua RECEIVED /tmp/sms-test`);
    const count = (router.sh('logread').match(/reboot requested/g) || []).length;
    const rebooted = count > reboots;
    reboots = count;
    return rebooted;
  }

  // Replaces the entries of the number list through its + and x buttons.
  async function setNumbers(list) {
    for (;;) {
      const rm = await page.$(`${id('authorized_numbers')} .cbi-dynlist-remove`);
      if (!rm) break;
      await rm.click();
    }
    for (const n of list) {
      await page.click(`${id('authorized_numbers')} .cbi-dynlist-add`);
      await page.fill(`${id('authorized_numbers')} .cbi-dynlist-item:last-of-type input`, n);
    }
  }

  it('shows the shipped section under its titles', async () => {
    await open();
    assert.equal(await page.textContent('.cbi-map h2'), 'SMS Servies');
    assert.equal(await page.textContent('legend'), 'SMS Reboot');
    assert.equal(await page.inputValue(id('keyword')), 'REBOOT');
    assert.equal(await page.isChecked(id('authorization')), true);
    assert.deepEqual(await numbers(), ['']);
    assert.match(await page.title(), /SMS Services/);
  });

  it('keeps its cache-clearing script under /etc/config, where the boot never runs it', () => {
    const script = '/etc/config/uci-defaults/luci-app-sms';
    assert.doesNotMatch(router.sh('logread'), /uci-defaults\/luci-app-sms/);
    router.sh('mkdir -p /tmp/luci-modulecache && touch /tmp/luci-indexcache');
    assert.equal(router.sh(`${script}; echo "exit $?"; ls -d /tmp/luci-indexcache /tmp/luci-modulecache 2>/dev/null; true`),
      'exit 0\n');
  });

  it('lets no SMS reboot while authorization is on and no number is listed', async () => {
    assert.equal(sms('491701234567', 'REBOOT'), false);
    assert.equal(sms('', 'reboot'), false);
  });

  it('stages with Save and commits the numbers as a list with Save & Apply', async () => {
    await open();
    await setNumbers(['491701234567', '', '+491709999999', '49 170 5555']);
    await submit(page, 'input[name="cbi.save"]');
    assert.equal(committed().authorized_numbers, undefined, 'Save only stages');
    assert.match(router.changes(sid, 'sms'), /authorized_numbers/);
    assert.deepEqual(await numbers(), ['491701234567', '+491709999999', '49 170 5555']);
    await submit(page, 'input[name="cbi.apply"]');
    assert.equal(router.changes(sid, 'sms'), '');
    assert.deepEqual(router.sh(`uci -q show sms.${section}.authorized_numbers`).trim(),
      `sms.${section}.authorized_numbers='491701234567' '+491709999999' '49 170 5555'`);
  });

  it('matches only numbers written exactly as the sender', async () => {
    assert.equal(sms('491701234567', 'REBOOT'), true);
    assert.equal(sms('491709999999', 'REBOOT'), false, 'listed with a leading +');
    assert.equal(sms('491705555', 'REBOOT'), false, 'listed with blanks');
    assert.equal(sms('4917012345678', 'REBOOT'), false);
  });

  it('reboots on the keyword in any letter case from any sender once authorization is off', async () => {
    await open();
    await page.uncheck(id('authorization'));
    await submit(page, 'input[name="cbi.apply"]');
    assert.equal(committed().authorization, undefined, 'unticked removes the option');
    for (const text of ['reboot', 'Reboot', 'REBOOT'])
      assert.equal(sms('4930111', text), true, text);
    assert.equal(sms('4930111', 'reboot now'), false);
    assert.equal(sms('4930111', 'Hello\\nREBOOT'), true, 'the last line counts');
  });

  it('removes the keyword when emptied, after which no SMS reboots', async () => {
    await open();
    await page.fill(id('keyword'), '');
    await submit(page, 'input[name="cbi.apply"]');
    assert.equal(committed().keyword, undefined);
    assert.equal(sms('4930111', 'REBOOT'), false);
    assert.equal(sms('4930111', ''), false);
  });

  it('accepts any keyword text and stores it as typed', async () => {
    await open();
    await page.fill(id('keyword'), 'Restart <now> & "go"');
    await submit(page, 'input[name="cbi.apply"]');
    assert.equal(committed().keyword, 'Restart <now> & "go"');
    assert.equal(await page.inputValue(id('keyword')), 'Restart <now> & "go"');
    assert.equal(sms('4930111', 'restart <now> & "go"'), true);
  });

  it('removes authorized_numbers when every number is removed', async () => {
    await open();
    await setNumbers([]);
    await submit(page, 'input[name="cbi.apply"]');
    assert.equal(committed().authorized_numbers, undefined);
    await page.check(id('authorization'));
    await submit(page, 'input[name="cbi.apply"]');
    assert.equal(committed().authorization, '1');
    assert.equal(sms('491701234567', 'restart <now> & "go"'), false);
  });
});
