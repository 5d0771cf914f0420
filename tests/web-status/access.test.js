'use strict';
// The status page under the web access rules, logged in through the login
// page: a login holding only the read side of `luci-access` sees both boxes
// in full; a login whose groups lack the board information file and
// `cellular` `status` gets the permission error, which the boxes take as
// empty data. (The gateway's own checks of the grants are the RPC server's
// tests.)
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Router, browser, openOverview, record, reply } = require('./status_page.js');

const PERMISSION_DENIED = 6;

// Everything the page frame and the System box's framework rows need, but
// neither the board information file nor the cellular status.
const FRAME_ONLY = {
  'status-frame-only': {
    description: 'Status page without the system grants',
    read: {
      file: { '/*': ['list'] },
      ubus: { file: ['list', 'read', 'stat'], system: ['board', 'info'] },
    },
  },
};

// The answers to the page's calls of `object` `method`, as [status, ...].
function watchCalls(page, object, method) {
  const seen = [];
  page.on('response', async (res) => {
    const body = res.request().postData() || '';
    if (!res.url().endsWith('/ubus') || !body.includes(`"${object}","${method}"`)) return;
    try { seen.push((await res.json()).result); } catch (e) { /* page gone */ }
  });
  return seen;
}

describe('status page and access rules', () => {
  let router;
  before(async () => {
    router = await Router.boot({ cellular: reply([record({ device: 'LTE1' }), record({ device: 'LTE2' })]) });
    router.writeFile('/usr/share/rpcd/acl.d/status-frame-only.json', JSON.stringify(FRAME_ONLY));
    router.addLogins([{ username: 'viewer', read: ['luci-access'] }, { username: 'limited', read: ['status-frame-only'] }]);
  });
  after(async () => { await router?.stop(); });

  test('the read side of luci-access is all the page needs', async () => {
    const context = await browser();
    try {
      const page = await openOverview(context, router, { username: 'viewer' });
      await page.waitForSelector('#status-25_qmi .ifacebox', { state: 'visible', timeout: 15000 });
      assert.deepEqual(await page.$$eval('#status-25_qmi .ifacebox-head', (l) => l.map((h) => h.textContent)),
        ['LTE1', 'LTE2']);
      const serial = await page.$$eval('#status-10_system tr', (trs) =>
        trs.map((tr) => Array.from(tr.cells, (c) => c.textContent)).find((r) => r[0] === 'Serial Number')[1]);
      assert.equal(serial, JSON.parse(router.sh('cat /var/quil_board_info.json')).serial_number);
    } finally {
      await context.close();
    }
  });

  test('refused calls count as empty data', async () => {
    const context = await browser();
    try {
      const p = await openOverview(context, router, { username: 'limited' });
      const cellularCalls = watchCalls(p, 'cellular', 'status');
      const fileReads = watchCalls(p, 'file', 'read');
      await p.reload();
      await p.waitForSelector('#status-10_system table', { state: 'visible', timeout: 15000 });
      await p.waitForResponse((res) => (res.request().postData() || '').includes('"cellular","status"'), { timeout: 15000 });
      await p.waitForTimeout(300);
      assert.ok(cellularCalls.length >= 1);
      assert.deepEqual(new Set(cellularCalls.map(JSON.stringify)), new Set([JSON.stringify([PERMISSION_DENIED])]));
      const rows = Object.fromEntries(await p.$$eval('#status-10_system tr', (trs) =>
        trs.map((tr) => Array.from(tr.cells, (c) => c.textContent))));
      assert.equal(rows['Serial Number'], '?');
      assert.equal(rows['Hardware MAC'], '?');
      assert.notEqual(rows.Hostname, '?');
      assert.equal(await p.isVisible('#status-25_qmi'), false);
      assert.equal(await p.$$eval('#status-25_qmi .ifacebox', (l) => l.length), 0);
      assert.ok(fileReads.length >= 1);
      assert.deepEqual(new Set(fileReads.map(JSON.stringify)), new Set([JSON.stringify([PERMISSION_DENIED])]));
      // The same router shows the cards to a login that holds the grant.
      const root = await browser();
      try {
        const rp = await openOverview(root, router);
        await rp.waitForSelector('#status-25_qmi .ifacebox', { state: 'visible', timeout: 15000 });
      } finally {
        await root.close();
      }
    } finally {
      await context.close();
    }
  });
});
