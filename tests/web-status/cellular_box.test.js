'use strict';
// The Cellular Networks box of the status overview in a real browser, fed by
// a stand-in for the cellular daemon's `cellular` `status`.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Router, browser, translatingBrowser, openOverview, record, reply } = require('./status_page.js');

const BOX = '#status-25_qmi';

// Values as the status service passes them on from the modem's answers:
// quotation marks and leading blanks included.
const LTE1 = record({
  device: 'LTE1', plmn_description: '"Telekom.de"', plmn_code: '"26201"', registration: 'registered home',
  roaming: 'false', net_type: '" FDD LTE"', rssi: -67, data_connectivity: 'connected',
  imei: '861234567890123', sim_status: ' READY',
});
const LTE2 = record({
  device: 'LTE2', plmn_description: '"vodafone.de"', plmn_code: '"26202"', registration: 'registered roaming',
  roaming: 'true', net_type: '" WCDMA"', rssi: -85, data_connectivity: 'disconnected',
  imei: '869876543210987', sim_status: ' SIM PIN',
});
// A slot whose modem has not delivered its first status yet.
const NOT_YET = { device: 'LTE2', plmn_description: '', plmn_code: '', registration: '', roaming: '',
  net_type: '', rssi: 0, data_connectivity: '', imei: '', sim_status: '', registration_code: 0, port: '' };

function isCellularStatusCall(res) {
  const body = res.request().postData() || '';
  return res.url().endsWith('/ubus') && /"cellular","status"/.test(body);
}

// Resolves after the page's next `cellular` `status` call has been answered
// and the box has rendered its answer.
async function nextCycle(page) {
  await page.waitForResponse(isCellularStatusCall, { timeout: 15000 });
  await page.waitForTimeout(300);
}

// What the box shows, card by card.
function cards(page) {
  return page.$$eval(`${BOX} .ifacebox`, (boxes) => boxes.map((box) => {
    const items = (list) => Array.from(list ? list.querySelectorAll('span.nowrap') : [], (s) => s.textContent);
    const head = box.querySelector('.ifacebox-head');
    const body = box.querySelector('.ifacebox-body');
    const badge = body.querySelector('span.ifacebadge');
    const icon = badge && badge.querySelector('img');
    return {
      container: box.parentNode.className,
      head: head.className,
      device: head.querySelector('strong').textContent,
      body: body.className,
      items: items(body.firstElementChild),
      icon: icon ? icon.getAttribute('src') : null,
      tooltip: icon ? icon.getAttribute('title') : null,
      badge: items(badge ? badge.querySelector('img + *') : null),
      elements: Array.from(box.querySelectorAll('*'), (e) => e.tagName.toLowerCase()).sort().join(' '),
    };
  }));
}

describe('Cellular Networks box', () => {
  let router, context;
  before(async () => {
    router = await Router.boot();
    context = await browser();
  });
  after(async () => {
    await context?.close();
    await router?.stop();
  });

  test('never shown while no slot is in use or the daemon is away; shown cards stay', async () => {
    const page = await openOverview(context, router);
    await page.waitForSelector('#status-10_system', { state: 'visible' });
    await nextCycle(page);
    assert.equal(await page.isVisible(BOX), false, 'daemon not running');

    // Replies that carry no records, one per cycle.
    await router.startCellular({});
    for (const value of [{}, reply([]), { message: '' }, 'not a reply']) {
      router.setCellular(value);
      await nextCycle(page);
      assert.equal(await page.isVisible(BOX), false, JSON.stringify(value));
    }
    assert.equal(await page.$$eval(`${BOX} .ifacebox`, (l) => l.length), 0);

    router.setCellular(reply([LTE1]));
    await page.waitForSelector(`${BOX} .ifacebox`, { state: 'visible', timeout: 15000 });
    const shown = await cards(page);

    router.setCellular(reply([]));
    await nextCycle(page);
    await router.stopCellular();
    await nextCycle(page);
    await nextCycle(page);
    assert.equal(await page.isVisible(BOX), true);
    assert.deepEqual(await cards(page), shown);
    assert.deepEqual(page.errors.filter((e) => !/status of (403|404)/.test(e)), []);
    await page.close();
  });

  test('two slots: LTE1 first, every item as the status service gives it', async () => {
    await router.startCellular(reply([LTE1, LTE2]));
    const page = await openOverview(context, router);
    await page.waitForSelector(`${BOX} .ifacebox`, { state: 'visible', timeout: 15000 });
    assert.equal(await page.$eval(`${BOX} h3`, (h) => h.textContent), 'Cellular Networks');
    const [first, second, ...rest] = await cards(page);
    assert.deepEqual(rest, []);
    assert.deepEqual(first, {
      container: 'network-status-table',
      head: 'ifacebox-head center active',
      device: 'LTE1',
      body: 'ifacebox-body left',
      items: ['Operator: "Telekom.de"-"26201"', 'Registration: registered home', 'ROAMING: HOME',
        'Type: " FDD LTE"'],
      icon: '/luci-static/resources/icons/signal-25-50.png',
      tooltip: first.tooltip,
      badge: ['Signal Strength: -67 rssi', 'Data: connected', 'IMEI: 861234567890123', 'SIM:  READY'],
      elements: first.elements,
    });
    assert.match(first.tooltip, /-67 dBm/);
    assert.equal(second.device, 'LTE2');
    assert.equal(second.head, 'ifacebox-head center active');
    assert.deepEqual(second.items, ['Operator: "vodafone.de"-"26202"', 'Registration: registered roaming',
      'ROAMING: ROAMING', 'Type: " WCDMA"']);
    assert.deepEqual(second.badge, ['Signal Strength: -85 rssi', 'Data: disconnected', 'IMEI: 869876543210987',
      'SIM:  SIM PIN']);
    // Each item on a line of its own, label in bold.
    assert.deepEqual(await page.$$eval(`${BOX} .ifacebox:first-child .ifacebox-body > span:first-child > *`,
      (l) => l.map((e) => e.tagName.toLowerCase() + (e.tagName === 'SPAN' ? ':' + e.firstChild.tagName.toLowerCase() : ''))),
    ['span:strong', 'br', 'span:strong', 'br', 'span:strong', 'br', 'span:strong']);

    // The box shows what the daemon reports at that moment.
    router.setCellular(reply([LTE2]));
    await nextCycle(page);
    assert.deepEqual((await cards(page)).map((c) => c.device), ['LTE2']);
    await page.close();
  });

  test('signal icon at every threshold edge, for 85 and for a slot without status', async () => {
    const edges = [
      [-113, 'signal-0.png'], [-91, 'signal-0.png'], [-90, 'signal-0.png'],
      [-89, 'signal-0-25.png'], [-71, 'signal-0-25.png'],
      [-70, 'signal-25-50.png'], [-61, 'signal-25-50.png'],
      [-60, 'signal-50-75.png'], [-51, 'signal-50-75.png'],
      [-50, 'signal-75-100.png'], [-1, 'signal-75-100.png'], [0, 'signal-75-100.png'], [85, 'signal-75-100.png'],
    ];
    router.setCellular(reply(edges.map(([rssi]) => record({ device: `rssi ${rssi}`, rssi }))));
    const page = await openOverview(context, router);
    await page.waitForSelector(`${BOX} .ifacebox`, { state: 'visible', timeout: 15000 });
    const shown = await cards(page);
    assert.deepEqual(shown.map((c) => [c.device, c.icon, c.badge[0]]),
      edges.map(([rssi, icon]) => [`rssi ${rssi}`, `/luci-static/resources/icons/${icon}`,
        `Signal Strength: ${rssi} rssi`]));
    // The icons exist.
    for (const icon of new Set(shown.map((c) => c.icon))) {
      const res = await page.request.get(router.base + icon);
      assert.equal(res.status(), 200, icon);
      assert.equal(res.headers()['content-type'], 'image/png');
    }
    await page.close();
  });

  test('a slot without status shows empty values; only "true" means roaming', async () => {
    const roaming = ['true', 'false', '', 'TRUE', ' true', 'yes', '1'];
    router.setCellular(reply([NOT_YET, ...roaming.map((r, i) => record({ device: `R${i}`, roaming: r }))]));
    const page = await openOverview(context, router);
    await page.waitForSelector(`${BOX} .ifacebox`, { state: 'visible', timeout: 15000 });
    const [empty, ...others] = await cards(page);
    assert.equal(empty.device, 'LTE2');
    assert.deepEqual(empty.items, ['Operator: -', 'Registration: ', 'ROAMING: HOME', 'Type: ']);
    assert.deepEqual(empty.badge, ['Signal Strength: 0 rssi', 'Data: ', 'IMEI: ', 'SIM: ']);
    assert.equal(empty.icon, '/luci-static/resources/icons/signal-75-100.png');
    assert.deepEqual(others.map((c) => c.items[2]),
      ['ROAMING: ROAMING', 'ROAMING: HOME', 'ROAMING: HOME', 'ROAMING: HOME', 'ROAMING: HOME', 'ROAMING: HOME',
        'ROAMING: HOME']);
    await page.close();
  });

  test('markup in the status texts shows as text', async () => {
    const markup = '<img src=x onerror="document.title=\'pwned\'"><b>bold</b>';
    router.setCellular(reply([record({
      device: '<i>LTE1</i>', plmn_description: markup, plmn_code: '<script>1</script>', registration: '&amp;',
      net_type: '<u>LTE</u>', data_connectivity: '<em>x</em>', imei: '"><br>', sim_status: '<s>READY</s>',
    })]));
    const page = await openOverview(context, router);
    await page.waitForSelector(`${BOX} .ifacebox`, { state: 'visible', timeout: 15000 });
    const [card] = await cards(page);
    assert.equal(card.device, '<i>LTE1</i>');
    assert.deepEqual(card.items, [`Operator: ${markup}-<script>1</script>`, 'Registration: &amp;',
      'ROAMING: HOME', 'Type: <u>LTE</u>']);
    assert.deepEqual(card.badge, ['Signal Strength: -65 rssi', 'Data: <em>x</em>', 'IMEI: "><br>',
      'SIM: <s>READY</s>']);
    // Only the box's own elements: no <i>, <b>, <script>, no second image.
    assert.equal(card.elements.split(' ').filter((t) => !['div', 'span', 'strong', 'br', 'img'].includes(t)).length, 0);
    assert.equal(await page.$$eval(`${BOX} img`, (l) => l.length), 1);
    assert.notEqual(await page.title(), 'pwned');
    await page.close();
  });

  test('the title and the labels go through the translation call, "ROAMING" and "HOME" do not', async () => {
    const translating = await translatingBrowser();
    try {
      router.setCellular(reply([LTE1, LTE2]));
      const page = await openOverview(translating, router);
      await page.waitForSelector(`${BOX} .ifacebox`, { state: 'visible', timeout: 15000 });
      assert.equal(await page.$eval(`${BOX} h3`, (h) => h.textContent), '[Cellular Networks]');
      // Each item as [its bold part, what follows it].
      const items = await page.$$eval(`${BOX} .ifacebox`, (boxes) => boxes.map((box) =>
        Array.from(box.querySelectorAll('span.nowrap'), (item) => {
          const bold = item.querySelector('strong').textContent;
          return [bold, item.textContent.substring(bold.length)];
        })));
      const labels = ['Operator', 'Registration', 'ROAMING', 'Type', 'Signal Strength', 'Data', 'IMEI', 'SIM'];
      const expected = (values) => labels.map((label, i) => [`[${label}]: `, values[i]]);
      assert.deepEqual(items, [
        expected(['"Telekom.de"-"26201"', 'registered home', 'HOME', '" FDD LTE"', '-67 rssi', 'connected',
          '861234567890123', ' READY']),
        expected(['"vodafone.de"-"26202"', 'registered roaming', 'ROAMING', '" WCDMA"', '-85 rssi', 'disconnected',
          '869876543210987', ' SIM PIN']),
      ]);
    } finally {
      await translating.close();
    }
  });
});
