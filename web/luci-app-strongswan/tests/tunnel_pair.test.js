'use strict';
// End to end: two simulated routers joined by a virtual link; in one
// browser an administrator creates an instance on each through the IPsec
// pages and saves and applies it, and both routers' "IPSec Status" boxes
// then show the IKE security association ESTABLISHED.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Router, browser } = require('../../../tests/lib/browser-router.js');
const { submit, submitLogin } = require('../../../tests/lib/luci-session.js');
const { LIST, OVERVIEW, field } = require('./ipsec_pages.js');

describe('an IPsec tunnel set up through the pages of two routers', () => {
  const routers = [];
  let context;

  before(async () => {
    const options = { env: ['MODEM_SIM=0'], tmpPrefix: 'ipsec-pair-', bootTimeout: 90000 };
    routers.push(await Router.boot(options));
    routers.push(await Router.boot({ ...options, userNamespaceOf: routers[0] }));
    routers[0].link(routers[1], { name: 'wan1', address: '198.51.100.1/30', otherAddress: '198.51.100.2/30' });
    context = await browser('ipsec-pair-profile-');
  });
  after(async () => {
    if (context) await context.close();
    for (const r of routers) await r.stop();
  });

  it('brings the IKE security association up, ESTABLISHED in both routers\' status boxes', async () => {
    // One browser holds both sessions: the routers' addresses differ in
    // their host names (cookies are kept per host, not per port).
    const sides = [
      { router: routers[0], base: `http://127.0.0.1:${routers[0].port}`, peer: '198.51.100.2',
        me: 'left.example.com', other: 'right.example.com', here: '10.1.0.0/24', there: '10.2.0.0/24' },
      { router: routers[1], base: `http://localhost:${routers[1].port}`, peer: '198.51.100.1',
        me: 'right.example.com', other: 'left.example.com', here: '10.2.0.0/24', there: '10.1.0.0/24' },
    ];
    for (const side of sides) {
      const page = side.page = await context.newPage();
      page.setDefaultTimeout(20000);
      await page.goto(`${side.base}/cgi-bin/luci/${LIST}`);
      await submitLogin(page);
      await page.fill('input[name="ipsec.add.name"]', 'peer');
      await submit(page, 'input[name="ipsec.add"]');
      await page.click('tr[data-section="peer"] input[value="Edit"]');
      await page.waitForURL(`**/${LIST}/peer`);

      await page.check(field('peer', 'enabled'));
      await page.fill(field('peer', 'gateway'), side.peer);
      await page.fill(field('peer', 'pre_shared_key'), 'Tunnel#Key-1');
      await page.fill(field('peer', 'local_identifier'), side.me);
      await page.fill(field('peer', 'remote_identifier'), side.other);
      await page.selectOption(field('peer_c', 'keyexchange'), 'ikev2');
      await page.fill(`${field('peer_c', 'local_subnet')} input`, side.here);
      await page.fill(`${field('peer_c', 'remote_subnet')} input`, side.there);
      await page.selectOption(field('peer_ph1', 'hash_algorithm'), 'sha256');
      await page.selectOption(field('peer_ph1', 'dh_group'), 'modp2048');
      await page.click('[id="tab.ipsec.peer_ph1.phase2"] a');
      await page.selectOption(field('peer_ph1', 'hash_algorithm2'), 'sha256');
      await page.selectOption(field('peer_ph1', 'dh_group2'), 'modp2048');
      await submit(page, 'input[name="cbi.apply"]');
      assert.match(page.url(), new RegExp(`/${LIST}$`));
      assert.equal(side.router.get('ipsec.peer.enabled'), '1');
    }
    for (const side of sides) {
      await side.page.goto(`${side.base}/cgi-bin/luci/${OVERVIEW}`);
      const shown = await side.page.waitForFunction(
        () => /peer-peer_c\[\d+\]: ESTABLISHED/.test(document.getElementById('ipsec_status')?.textContent || ''),
        null, { timeout: 120000 }).then(() => true, () => false);
      assert.ok(shown, `${side.me}: ${side.router.sh('ubus call ipsec-status statusall || true')}`);
      assert.match(await side.page.textContent('#ipsec_status'), new RegExp(side.peer.replace(/\./g, '\\.')));
    }
  });
});
