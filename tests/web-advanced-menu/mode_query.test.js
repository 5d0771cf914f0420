'use strict';
// The three pages that ask for the menu mode each time they load (System,
// Interfaces, Backup / Flash Firmware): any answer but a "result" of true
// builds them in normal mode, a bus error status too; a query that the
// access rules refuse keeps the page from loading, with the framework's
// error in its place.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Router, browser } = require(path.join(__dirname, '../lib/browser-router.js'));
const { login } = require(path.join(__dirname, '../lib/luci-session.js'));

// Each page: what it always shows, and what only advanced menu mode adds.
const PAGES = [
  { path: 'admin/system/system', content: '[id$=".hostname"]', advanced: '.cbi-tabmenu > li[data-tab="language"]' },
  { path: 'admin/network/network', content: '#cbi-network-interface', advanced: '#add-interface' },
  { path: 'admin/system/flash', content: '#backup-download', advanced: null },
];
const BUS_ERROR = 4;

// The framework's basic group without the two methods of the mode.
function withoutModeQuery(base) {
  const group = JSON.parse(JSON.stringify(base['luci-access']));
  group.description = 'Basic procedures without the menu mode';
  group.read.ubus.luci = group.read.ubus.luci.filter((m) => !/AdvancedMenu/.test(m));
  return { 'no-mode-query': group };
}

describe('pages that ask for the menu mode', () => {
  let router, root, limited;

  before(async () => {
    router = await Router.boot();
    const base = JSON.parse(router.sh('cat /usr/share/rpcd/acl.d/luci-base.json'));
    router.writeFile('/usr/share/rpcd/acl.d/no-mode-query.json', JSON.stringify(withoutModeQuery(base)));
    const groups = ['no-mode-query', 'uci-access'];
    router.addLogins([{ username: 'limited', read: groups, write: groups }]);
    router.sh('touch /var/advanced_menu');
    root = await browser();
    limited = await browser();
    await login(await root.newPage(), router);
    await login(await limited.newPage(), router, '', { username: 'limited' });
  });
  after(async () => {
    await root?.close();
    await limited?.close();
    await router?.stop();
  });

  async function open(context, page, { reply } = {}) {
    const tab = await context.newPage();
    if (reply !== undefined) {
      await tab.route('**/ubus', (route) => {
        const body = route.request().postData() || '';
        if (!body.includes('"isAdvancedMenuEnabled"')) return route.continue();
        const { id } = JSON.parse(body);
        return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ jsonrpc: '2.0', id, result: reply }) });
      });
    }
    await tab.goto(`${router.base}/cgi-bin/luci/${page.path}`);
    await tab.waitForSelector(`${page.content}, .alert-message.error`, { timeout: 15000 });
    return tab;
  }

  it('build the advanced elements only for a result of true', async () => {
    const answers = [
      { reply: [0, { result: true }], advanced: true },
      { reply: [BUS_ERROR], advanced: false },
      { reply: [0, { result: 'true' }], advanced: false },
      { reply: [0, {}], advanced: false },
    ];
    for (const page of PAGES.filter((p) => p.advanced)) {
      for (const a of answers) {
        const tab = await open(root, page, { reply: a.reply });
        const what = `${page.path} ${JSON.stringify(a.reply)}`;
        assert.ok(await tab.$(page.content), what);
        assert.equal(await tab.$(page.advanced) !== null, a.advanced, what);
        await tab.close();
      }
    }
  });

  it('do not load when the access rules refuse the query', async () => {
    for (const page of PAGES) {
      const tab = await open(limited, page);
      assert.equal(await tab.$(page.content), null, page.path);
      assert.match(await tab.textContent('.alert-message.error'), /Permission denied/, page.path);
      await tab.close();
      // the same page for a login that holds the grant
      const shown = await open(root, page);
      assert.ok(await shown.$(page.content), page.path);
      await shown.close();
    }
  });
});
