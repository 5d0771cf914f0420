'use strict';
// The Interfaces page in Chromium against the network manager: the list with
// each interface's protocol, device and state, Stop and Restart, the edit
// dialog with its two tabs from the protocol modules, a protocol switch,
// staging and Save & Apply, and in advanced menu mode adding and deleting
// interfaces, with the rows of staged removals disabled in both modes.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

const PAGE = 'admin/network/network';

describe('Interfaces page', () => {
  let s, modeQueries = 0;

  before(async () => {
    s = await loggedIn(PAGE);
    await s.page.waitForSelector(row('lan'));
    s.page.on('request', (req) => {
      if (req.url().endsWith('/ubus') && (req.postData() || '').includes('"isAdvancedMenuEnabled"')) modeQueries++;
    });
    s.page.on('dialog', (d) => d.accept());
  });
  after(async () => { if (s) await s.close(); });

  const row = (name) => `#cbi-network-interface tr[data-interface="${name}"]`;
  const button = (name, action) => `${row(name)} button[data-action="${action}"]`;
  const cell = (name, col) => s.page.textContent(`${row(name)} td[data-col="${col}"]`);
  const status = (name) => JSON.parse(s.router.sh(`ubus -S call network.interface.${name} status`));
  const field = (name, option) => `[id="widget.cbid.network.${name}.${option}"]`;

  async function open() {
    await s.page.goto(`${s.router.base}/cgi-bin/luci/${PAGE}`);
    await s.page.waitForSelector(row('lan'));
  }
  // The page polls every 5 s; waits until a row's status cell matches.
  const statusShows = (name, pattern) =>
    s.page.waitForFunction(([sel, re]) => new RegExp(re).test((document.querySelector(sel) || {}).textContent || ''),
      [`${row(name)} td[data-col="status"]`, pattern.source], { timeout: 20000 });
  async function saveApply() {
    await s.page.click('.cbi-page-actions .cbi-button-apply');
    await s.page.waitForSelector('.alert-message >> text=Configuration changes applied.');
  }
  async function edit(name) {
    await s.page.click(button(name, 'edit'));
    await s.page.waitForSelector(`.modal ${field(name, 'proto')}`);
  }
  const tabs = () => s.page.$$eval('.modal .cbi-tabmenu > li', (lis) => lis.filter((li) => li.style.display !== 'none')
    .map((li) => li.textContent.trim()));
  async function saveDialog() {
    await s.page.click('#save-interface');
    await s.page.waitForFunction(() => !document.body.classList.contains('modal-overlay-active'));
  }

  it('lists the interfaces with protocol, device and state, without the advanced controls', async () => {
    modeQueries = 0;
    await open();
    assert.equal(modeQueries, 1);
    const names = await s.page.$$eval('#cbi-network-interface tr[data-interface]', (rs) => rs.map((r) => r.dataset.interface));
    assert.deepEqual(names.slice(0, 2), ['lan', 'wan']);
    assert.ok(!names.includes('loopback'));
    assert.equal(await cell('lan', 'proto'), 'Static address');
    assert.match(await cell('lan', 'name'), /^lanbr-lan$/);
    assert.match(await cell('lan', 'status'), /Uptime: \d+h \d+m \d+s.*IPv4: 192\.168\.1\.1\/24/);
    assert.equal(await cell('wan', 'proto'), 'Unmanaged');
    assert.match(await cell('wan', 'name'), /eth0\.2$/);
    const actions = await s.page.$$eval(`${row('lan')} button`, (bs) => bs.map((b) => b.textContent));
    assert.deepEqual(actions, ['Restart', 'Stop', 'Edit']);
    assert.equal(await s.page.$('#add-interface'), null);
  });

  it('stops and restarts an interface through the network manager', async () => {
    await s.page.click(button('wan', 'stop'));
    await s.router.waitFor(() => status('wan').up === false, 10000, 'wan down');
    await statusShows('wan', /Not started/);
    assert.equal(status('wan').autostart, false);
    await s.page.click(button('wan', 'restart'));
    await s.router.waitFor(() => status('wan').up === true, 10000, 'wan up');
    await statusShows('wan', /Uptime/);
  });

  it('shows a failed bus call as an error and stays usable', async () => {
    s.router.sh('uci set network.ghost=interface && uci set network.ghost.proto=static && uci commit network');
    await open();
    await s.page.click(button('ghost', 'restart'));
    await s.page.waitForSelector('.alert-message >> text=Restarting ghost failed');
    assert.match(await cell('ghost', 'status'), /Not present in the network manager/);
    s.router.sh('uci delete network.ghost && uci commit network');
    await open();
  });

  it('edits an interface in a dialog of two tabs, stages it with Save and applies it with Save & Apply', async () => {
    await edit('lan');
    assert.deepEqual(await tabs(), ['General Settings', 'Advanced Settings']);
    assert.equal(await s.page.inputValue(field('lan', 'ipaddr')), '192.168.1.1');
    assert.equal(await s.page.inputValue(field('lan', 'ifname')), 'eth0.1');
    await s.page.fill(field('lan', 'ipaddr'), '999.1.1.1');
    await s.page.click('#save-interface');
    await s.page.waitForSelector('.alert-message >> text=contains an invalid input value');
    assert.equal(s.router.changes(s.sid, 'network'), '');

    await s.page.fill(field('lan', 'ipaddr'), '192.168.7.1');
    await saveDialog();
    assert.equal(s.router.changes(s.sid, 'network'), "network.lan.ipaddr='192.168.7.1'");
    assert.equal(s.router.get('network.lan.ipaddr'), '192.168.1.1', 'staged only');
    await saveApply();
    assert.equal(s.router.get('network.lan.ipaddr'), '192.168.7.1');
    await s.router.waitFor(() => (status('lan')['ipv4-address'][0] || {}).address === '192.168.7.1', 15000, 'the reload');
    await statusShows('lan', /IPv4: 192\.168\.7\.1\/24/);
  });

  it('switches an interface to another protocol, dropping the options only the old one has', async () => {
    await edit('wan');
    await s.page.selectOption(field('wan', 'proto'), 'static');
    await s.page.waitForSelector(`.modal ${field('wan', 'ipaddr')}`);
    await s.page.fill(field('wan', 'ipaddr'), '10.0.0.2/24');
    await saveDialog();
    await saveApply();
    assert.deepEqual(s.router.section('network', 'wan'), { ifname: 'eth0.2', proto: 'static', ipaddr: '10.0.0.2/24' });
    await statusShows('wan', /IPv4: 10\.0\.0\.2\/24/);
    assert.equal(await cell('wan', 'proto'), 'Static address');

    await edit('wan');
    await s.page.selectOption(field('wan', 'proto'), 'none');
    await s.page.waitForSelector(`.modal ${field('wan', 'ipaddr')}`, { state: 'detached' });
    await saveDialog();
    await saveApply();
    assert.deepEqual(s.router.section('network', 'wan'), { ifname: 'eth0.2', proto: 'none' });
  });

  it('adds and deletes interfaces in advanced menu mode; a staged removal disables the row in both modes', async () => {
    await s.ubus('luci', 'toggleAdvancedMenu');
    await open();
    assert.deepEqual(await s.page.$$eval(`${row('lan')} button`, (bs) => bs.map((b) => b.textContent)),
      ['Restart', 'Stop', 'Edit', 'Delete']);
    await s.page.click('#add-interface');
    await s.page.fill('#new-interface-name', 'lan');
    await s.page.click('#create-interface');
    assert.equal(await s.page.$(`.modal ${field('lan', 'proto')}`), null, 'a name in use is refused');
    await s.page.fill('#new-interface-name', 'guest');
    await s.page.selectOption('#new-interface-proto', 'static');
    await s.page.click('#create-interface');
    await s.page.waitForSelector(`.modal ${field('guest', 'ipaddr')}`);
    await s.page.fill(field('guest', 'ipaddr'), '10.9.9.1/24');
    await saveDialog();
    await s.page.waitForSelector(row('guest'));
    await saveApply();
    assert.deepEqual(s.router.section('network', 'guest'), { proto: 'static', ipaddr: '10.9.9.1/24' });
    await s.router.waitFor(() => { try { return status('guest').up; } catch (e) { return false; } }, 15000, 'guest up');

    await s.page.click(button('guest', 'delete'));
    await s.page.waitForSelector(`${row('guest')}[data-deleted="true"]`);
    const disabled = async () => Object.fromEntries(await s.page.$$eval(`${row('guest')} button`,
      (bs) => bs.map((b) => [b.dataset.action, b.disabled])));
    assert.deepEqual(await disabled(), { restart: true, stop: false, edit: true, delete: true });
    assert.match(await cell('guest', 'status'), /marked for deletion/);
    assert.equal(s.router.get('network.guest.proto'), 'static', 'the removal is staged only');

    // the open page keeps the controls it was built with through its refreshes
    await s.page.$eval(`${row('lan')} td[data-col="status"]`, (td) => td.setAttribute('data-seen', ''));
    await s.ubus('luci', 'toggleAdvancedMenu');
    await s.page.waitForSelector(`${row('lan')} td[data-col="status"][data-seen]`, { state: 'detached', timeout: 20000 });
    assert.ok(await s.page.$(button('lan', 'delete')), 'Delete until the page is loaded again');
    await open();
    await s.page.waitForSelector(`${row('guest')}[data-deleted="true"]`);
    assert.deepEqual(await disabled(), { restart: true, stop: false, edit: true });
    assert.equal(await s.page.$('#add-interface'), null);

    await saveApply();
    await s.page.waitForSelector(row('guest'), { state: 'detached' });
    assert.equal(s.router.get('network.guest'), null);
    await s.router.waitFor(() => !s.router.sh('ubus list network.interface.*').includes('guest'), 15000, 'guest gone');
  });
});
