'use strict';
// The status overview when its session ends under it (here: destroyed on
// the router, as a logout in another tab does): the page says so and
// offers a new login instead of polling on with empty boxes.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Router, browser, openOverview, record, reply, sleep } = require('./status_page.js');
const { submitLogin } = require('../lib/luci-session.js');

const CARDS = '#status-25_qmi .ifacebox';
const PROMPT = '#modal_overlay .modal';

describe('expired session on the status page', () => {
  let router, context, page, ubusCalls = 0, ipsecCalls = 0;
  // The IPsec box polls its endpoint in the same cycles: its request of the
  // cycle that finds the session ended is answered by the login page (403),
  // which the box leaves alone.
  const ipsecRefusals = [];

  before(async () => {
    router = await Router.boot({ cellular: reply([record(), record({ device: 'LTE2' })]) });
    router.sh('uci set luci.main.pollinterval=1 && uci commit luci');
    context = await browser();
    page = await openOverview(context, router);
    page.on('request', (req) => {
      if (req.url().endsWith('/ubus')) ubusCalls++;
      if (req.url().includes('/admin/status/vpn/')) ipsecCalls++;
    });
    page.on('console', (msg) => {
      if (msg.type() === 'error' && msg.location().url.includes('/admin/status/vpn/')) ipsecRefusals.push(msg.text());
    });
    await page.waitForSelector(CARDS, { state: 'visible', timeout: 15000 });
  });

  after(async () => {
    await context?.close();
    await router?.stop();
  });

  const boxes = () => page.$$eval('[id^="status-"]', (list) => list.map((b) => b.textContent));

  test('asks for a new login, stops polling and leaves the boxes as they were', async () => {
    const shown = await boxes();
    const errors = page.errors.length;
    const sid = await page.evaluate(() => L.env.sessionid);
    router.sh(`ubus call session destroy '{"ubus_rpc_session":"${sid}"}'`);

    await page.waitForSelector(PROMPT, { state: 'visible', timeout: 10000 });
    assert.equal(await page.textContent(`${PROMPT} h4`), 'Session expired');
    await sleep(500);
    const calls = ubusCalls, boxCalls = ipsecCalls;
    await sleep(3000);
    assert.equal(ubusCalls, calls, 'no poll cycle after the prompt');
    assert.equal(ipsecCalls, boxCalls, 'nor a request of the IPsec box');
    assert.deepEqual(await boxes(), shown);
    assert.ok(ipsecRefusals.length <= 1, 'one refused request of the IPsec box at most');
    assert.deepEqual(page.errors.slice(errors), ipsecRefusals);
  });

  test('the prompt leads through the login page back to the live page', async () => {
    await Promise.all([page.waitForNavigation(), page.click(`${PROMPT} button`)]);
    await submitLogin(page);
    assert.match(page.url(), /\/cgi-bin\/luci\/admin\/status\/overview$/);
    await page.waitForSelector(CARDS, { state: 'visible', timeout: 15000 });
    assert.equal(await page.isVisible(PROMPT), false);
    const calls = ubusCalls;
    await sleep(2500);
    assert.ok(ubusCalls > calls, 'polling again');
  });
});
