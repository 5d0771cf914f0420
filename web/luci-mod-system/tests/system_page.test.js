'use strict';
// The System page in Chromium: the general settings stored and applied, the
// tab "Language and Style" only in advanced menu mode, a design chosen there
// kept in normal mode, and a failed mode query taken as normal mode.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

const PAGE = 'admin/system/system';

describe('System page', () => {
  let s, modeQueries;

  before(async () => {
    s = await loggedIn(PAGE);
    await s.page.waitForSelector(field('hostname'));
    modeQueries = 0;
    s.page.on('request', (req) => {
      if (req.url().endsWith('/ubus') && (req.postData() || '').includes('"isAdvancedMenuEnabled"')) modeQueries++;
    });
  });
  after(async () => { if (s) await s.close(); });

  const sid = () => s.router.sections('system', 'system')[0];
  const field = (option) => `[id="widget.cbid.system.${sid()}.${option}"]`;
  const tabs = () => s.page.$$eval('.cbi-tabmenu > li', (lis) => lis.filter((li) => li.style.display !== 'none')
    .map((li) => li.textContent.trim()));
  async function open() {
    await s.page.goto(`${s.router.base}/cgi-bin/luci/${PAGE}`);
    await s.page.waitForSelector(field('hostname'));
  }
  async function saveApply() {
    await s.page.click('.cbi-page-actions .cbi-button-apply');
    await s.page.waitForSelector('.alert-message >> text=Configuration changes applied.');
  }

  it('shows the general settings only, asking for the mode once per load', async () => {
    modeQueries = 0;
    await open();
    assert.equal(modeQueries, 1);
    assert.deepEqual(await tabs(), ['General Settings']);
    assert.equal(await s.page.inputValue(field('hostname')), 'router');
    assert.equal(await s.page.inputValue(field('zonename')), 'UTC');
    const zones = await s.page.$$eval(`${field('zonename')} option`, (os) => os.map((o) => o.value));
    assert.ok(zones.includes('Europe/Berlin') && zones.includes('America/New_York'));
    const clock = await s.page.textContent('#localtime');
    assert.ok(Math.abs(new Date(clock).getTime() - Date.now()) < 120000, `local time ${clock}`);
    assert.equal(await s.page.$('[id^="widget.cbid.luci."]'), null);
  });

  it('stores and applies the host name and time zone with the zone\'s TZ text', async () => {
    await open();
    // a link planted at the fixed name is replaced, not written through
    s.router.sh('echo kept >/tmp/elsewhere && ln -sfn /tmp/elsewhere /tmp/TZ');
    await s.page.fill(field('hostname'), 'edge-router');
    await s.page.selectOption(field('zonename'), 'Europe/Berlin');
    await saveApply();
    assert.deepEqual(s.router.section('system', sid()),
      { hostname: 'edge-router', timezone: 'CET-1CEST,M3.5.0,M10.5.0/3', zonename: 'Europe/Berlin' });
    await s.router.waitFor(() => s.router.sh('cat /proc/sys/kernel/hostname').trim() === 'edge-router', 10000, 'the new host name');
    await s.router.waitFor(() => s.router.sh('cat /tmp/TZ').trim() !== 'kept', 10000, 'the new time zone');
    assert.equal(s.router.sh('cat /tmp/TZ').trim(), 'CET-1CEST,M3.5.0,M10.5.0/3');
    assert.equal(s.router.sh('cat /tmp/elsewhere; test -L /tmp/TZ || echo replaced').trim(), 'kept\nreplaced');
  });

  it('keeps a stored time zone that the zone list does not offer', async () => {
    s.router.sh(`uci set system.${sid()}.zonename=Etc/GMT-3 && uci set system.${sid()}.timezone='<+03>-3' && uci commit system`);
    await open();
    assert.equal(await s.page.inputValue(field('zonename')), 'Etc/GMT-3');
    await s.page.fill(field('hostname'), 'edge-router2');
    await saveApply();
    assert.deepEqual(s.router.section('system', sid()),
      { hostname: 'edge-router2', timezone: '<+03>-3', zonename: 'Etc/GMT-3' });
    await open();
    await s.page.fill(field('hostname'), 'edge-router');
    await s.page.selectOption(field('zonename'), 'Europe/Berlin');
    await saveApply();
  });

  it('refuses a host name that is not one and stores nothing', async () => {
    await open();
    await s.page.fill(field('hostname'), 'not a host!');
    await s.page.click('.cbi-page-actions .cbi-button-apply');
    await s.page.waitForSelector('.alert-message >> text=contains an invalid input value');
    assert.equal(s.router.get('system.@system[0].hostname'), 'edge-router');
    assert.equal(s.router.changes(s.sid, 'system'), '');
  });

  it('offers Language and Design in advanced menu mode; a design chosen there stays in normal mode', async () => {
    await s.ubus('luci', 'toggleAdvancedMenu');
    await open();
    assert.deepEqual(await tabs(), ['General Settings', 'Language and Style']);
    await s.page.click('.cbi-tabmenu > li[data-tab="language"] a');
    const lang = '[id^="widget.cbid.luci."][id$="._lang"]';
    const design = '[id^="widget.cbid.luci."][id$="._mediaurlbase"]';
    assert.equal(await s.page.inputValue(lang), 'auto');
    const designs = await s.page.$$eval(`${design} option`, (os) => os.map((o) => [o.value, o.textContent]));
    const themes = s.router.sh("uci show luci.themes | sed -n \"s/^luci.themes.\\([^=]*\\)='\\(.*\\)'$/\\2 \\1/p\"")
      .trim().split('\n').map((l) => l.split(' ')).sort((a, b) => (a[1] > b[1]) - (a[1] < b[1]));
    assert.deepEqual(designs, themes);
    assert.ok(themes.some(([url]) => url === '/luci-static/bootstrap'));
    await s.page.selectOption(design, '/luci-static/bootstrap');
    await saveApply();
    assert.equal(s.router.get('luci.main.mediaurlbase'), '/luci-static/bootstrap');

    await s.ubus('luci', 'toggleAdvancedMenu');
    await open();
    assert.deepEqual(await tabs(), ['General Settings']);
    const css = await s.page.$$eval('link[rel=stylesheet]', (ls) => ls.map((l) => new URL(l.href).pathname));
    assert.ok(css.includes('/luci-static/bootstrap/cascade.css'), css.join(' '));
    // saving in normal mode leaves language and design alone
    await s.page.fill(field('hostname'), 'router');
    await saveApply();
    assert.equal(s.router.get('luci.main.mediaurlbase'), '/luci-static/bootstrap');
    assert.equal(s.router.get('luci.main.lang'), 'auto');
  });

  it('takes a failed mode query for normal mode', async () => {
    await s.ubus('luci', 'toggleAdvancedMenu');
    await s.page.route('**/ubus', async (route) => {
      const body = route.request().postData() || '';
      if (!body.includes('"isAdvancedMenuEnabled"')) return route.continue();
      const { id } = JSON.parse(body);
      return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ jsonrpc: '2.0', id, result: [4] }) });
    });
    await open();
    assert.deepEqual(await tabs(), ['General Settings']);
    await s.page.unroute('**/ubus');
    await s.ubus('luci', 'toggleAdvancedMenu');
  });

  it('asks the router to take the browser\'s time', async () => {
    await open();
    await s.page.click('.cbi-clock button');
    await s.router.waitFor(() => /luci: clock change to .* requested/.test(s.router.sh('logread')), 10000, 'the clock request');
  });
});
