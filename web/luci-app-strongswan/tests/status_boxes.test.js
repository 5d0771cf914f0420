'use strict';
// The "IPSec Status" boxes in a real browser, fed by the IPsec status
// program on the router's bus, whose status commands print fixture texts:
// the endpoints, the loading line, texts shown as text with their line
// breaks, failed calls, the status program's length limits, the poll
// intervals, and the Overview box only while IPsec starts at boot.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));
const { LIST, OVERVIEW, open, fakeStatusCommand, setStatusText } = require('./ipsec_pages.js');

const STATUS = 'admin/status/vpn/ipsec_status';
const STATUSALL = 'admin/status/vpn/ipsec_statusall';

// What a box shows: its text with a line feed for every line break; null
// while it still shows the loading line.
function shownText(page, id) {
  return page.$eval(`#${id}`, (box) => {
    const block = box.firstElementChild;
    if (!block || block.tagName !== 'DIV' || box.childNodes.length !== 1) return null;
    return Array.from(block.childNodes, (n) => (n.nodeName === 'BR' ? '\n' : n.textContent)).join('');
  });
}

// Lines of 60 characters, cut to exactly `length` characters.
const longText = (length) => Array.from({ length: Math.ceil(length / 61) }, (_, i) =>
  `line ${String(i).padStart(3, '0')} `.padEnd(60, 'x') + '\n').join('').slice(0, length);

describe('IPsec status boxes', () => {
  let router, context, page, close;

  before(async () => {
    ({ router, context, page, close } = await loggedIn(LIST));
    fakeStatusCommand(router);
  });
  after(async () => { await close?.(); });

  const waitText = (id, want, timeout = 20000) => page.waitForFunction(([boxId, text]) => {
    const block = document.getElementById(boxId)?.firstElementChild;
    if (!block || block.tagName !== 'DIV') return false;
    return Array.from(block.childNodes, (n) => (n.nodeName === 'BR' ? '\n' : n.textContent)).join('') === text;
  }, [id, want], { timeout });
  const endpoint = (p) => page.evaluate(async (url) => {
    const res = await fetch(url);
    return { type: res.headers.get('content-type'), body: await res.text() };
  }, `/cgi-bin/luci/${p}`);
  const statusProgram = (action) => router.sh(`/etc/init.d/ipsec-status ${action}`);
  const statusProgramUp = () => router.waitFor(() => /"status"/.test(router.sh('ubus -v list ipsec-status 2>/dev/null || true')),
    20000, 'ipsec-status on the bus');

  it('answers the status texts as JSON strings, and {} while the status program is away', async () => {
    setStatusText(router, 'status', 'short "one" <b>\n');
    setStatusText(router, 'statusall', 'full\\two\n');
    assert.deepEqual(await endpoint(STATUS), { type: 'application/json', body: JSON.stringify('short "one" <b>\n') });
    assert.deepEqual(JSON.parse((await endpoint(STATUSALL)).body), 'full\\two\n');
    statusProgram('stop');
    for (const p of [STATUS, STATUSALL]) assert.deepEqual(await endpoint(p), { type: 'application/json', body: '{}' });
    statusProgram('start');
    await statusProgramUp();
  });

  it('shows the box below the Overview\'s own boxes, with the loading line until the first text', async () => {
    router.sh('echo 3 >/tmp/ipsec-fixture/delay');
    setStatusText(router, 'status', 'first text\n');
    await open(page, router, OVERVIEW);
    const box = await page.$eval('#ipsec_status', (b) => ({
      legend: b.closest('fieldset').querySelector('legend').textContent,
      image: [b.querySelector('img').getAttribute('src'), b.querySelector('img').getAttribute('alt'),
        b.querySelector('img').style.verticalAlign],
      text: b.textContent.trim(),
      belowView: !!(document.getElementById('view').compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING),
    }));
    assert.deepEqual(box, { legend: 'IPSec Status', image: ['/luci-static/resources/icons/loading.gif', 'Loading', 'middle'],
      text: 'Collecting data...', belowView: true });
    router.sh('rm -f /tmp/ipsec-fixture/delay');
    await waitText('ipsec_status', 'first text\n');
  });

  it('shows a text as text: every line feed a line break, markup as it stands', async () => {
    const text = 'Security Associations (1 up, 0 connecting):\n  peer[1]: ESTABLISHED, <b>CN=x</b> & co\nthird\n';
    setStatusText(router, 'status', text);
    await waitText('ipsec_status', text);
    const block = await page.$eval('#ipsec_status > div', (d) => ({
      breaks: d.querySelectorAll('br').length, bold: d.querySelector('b') !== null, lastIsBreak: d.lastChild.nodeName === 'BR',
    }));
    assert.deepEqual(block, { breaks: 3, bold: false, lastIsBreak: true });
  });

  it('keeps the last text while the status program is away, and takes the next one when it is back', async () => {
    const answeredEmpty = page.waitForResponse(async (res) => res.url().endsWith(STATUS) && (await res.text()) === '{}',
      { timeout: 30000 });
    statusProgram('stop');
    await answeredEmpty;
    assert.equal(await shownText(page, 'ipsec_status'), 'Security Associations (1 up, 0 connecting):\n  peer[1]: ESTABLISHED, <b>CN=x</b> & co\nthird\n');
    // a fresh page keeps its loading line
    const fresh = await context.newPage();
    const freshEmpty = fresh.waitForResponse(async (res) => res.url().endsWith(STATUS) && (await res.text()) === '{}',
      { timeout: 30000 });
    await open(fresh, router, OVERVIEW);
    await freshEmpty;
    assert.equal((await fresh.textContent('#ipsec_status')).trim(), 'Collecting data...');
    await fresh.close();
    setStatusText(router, 'status', 'back again\n');
    statusProgram('start');
    await waitText('ipsec_status', 'back again\n', 30000);
  });

  it('shows a text of the status program\'s limit whole, and a longer one cut there', async () => {
    for (const [method, id, pagePath, limit] of [['status', 'ipsec_status', OVERVIEW, 4023],
      ['statusall', 'ipsec_statusall', LIST, 4095]]) {
      for (const length of [limit, limit + 100]) {
        const text = longText(length);
        setStatusText(router, method, text);
        await open(page, router, pagePath);
        await waitText(id, text.slice(0, limit));
      }
    }
  });

  it('turns both boxes empty when no instance runs the IPsec daemon', async () => {
    setStatusText(router, 'status', null);
    setStatusText(router, 'statusall', null);
    for (const [pagePath, id] of [[OVERVIEW, 'ipsec_status'], [LIST, 'ipsec_statusall']]) {
      await open(page, router, pagePath);
      await waitText(id, '');
    }
  });

  it('polls one request at a time, the short status at the poll interval and the full one every 15 s', async () => {
    router.sh('uci set luci.main.pollinterval=3 && uci commit luci');
    setStatusText(router, 'status', 'polled\n');
    setStatusText(router, 'statusall', 'polled\n');
    for (const [pagePath, endpointPath, interval] of [[OVERVIEW, STATUS, 3000], [LIST, STATUSALL, 15000]]) {
      const clocked = await context.newPage();
      // timers run only when the test moves the clock on
      const start = new Date('2030-01-01T00:00:00Z');
      await clocked.clock.install({ time: start });
      await clocked.clock.pauseAt(new Date(start.getTime() + 1000));
      let requests = 0;
      let answered = 0;
      let inflight = 0;
      clocked.on('request', (req) => {
        inflight += 1;
        if (req.url().endsWith(endpointPath)) requests += 1;
      });
      const finished = (req) => {
        inflight -= 1;
        if (req.url().endsWith(endpointPath)) answered += 1;
      };
      clocked.on('requestfinished', finished);
      clocked.on('requestfailed', finished);
      const until = (check, what) => router.waitFor(check, 15000, what);
      await open(clocked, router, pagePath);
      // the page's poll loop idle after its first cycle: the Overview's own
      // boxes drawn (they join the loop) and no request on the way
      let quiet = 0;
      await until(async () => {
        const drawn = await clocked.evaluate(() => !document.getElementById('view') ||
          !!document.getElementById('status-10_system'));
        quiet = (drawn && answered === 1 && inflight === 0) ? quiet + 1 : 0;
        return quiet >= 5;
      }, 'the first poll cycle');
      await clocked.clock.runFor(interval - 200);
      assert.equal(requests, 1, `${endpointPath}: nothing before the interval`);
      // a slow reply: the next interval passes without a second request
      router.sh('echo 2 >/tmp/ipsec-fixture/delay');
      await clocked.clock.runFor(200);
      await until(() => requests === 2, 'the second request');
      await clocked.clock.runFor(2 * interval);
      assert.equal(requests, 2, `${endpointPath}: one request at a time`);
      await until(() => answered === 2, 'the slow reply');
      router.sh('rm -f /tmp/ipsec-fixture/delay');
      await clocked.clock.runFor(interval);
      await until(() => requests === 3, 'the next request after the reply');
      await clocked.close();
    }
    router.sh('uci delete luci.main.pollinterval && uci commit luci');
  });

  it('leaves the Overview without an IPsec box while IPsec does not start at boot; the list keeps its box', async () => {
    router.sh('/etc/init.d/ipsec disable');
    await open(page, router, OVERVIEW);
    await page.waitForSelector('#view .cbi-section', { state: 'attached' });
    assert.equal(await page.$('#ipsec_status'), null);
    assert.ok(!(await page.$$eval('legend', (ls) => ls.map((l) => l.textContent))).includes('IPSec Status'));
    await open(page, router, LIST);
    assert.ok(await page.$('#ipsec_statusall'));
    router.sh('/etc/init.d/ipsec enable');
    await open(page, router, OVERVIEW);
    assert.ok(await page.$('#ipsec_status'));
  });
});
