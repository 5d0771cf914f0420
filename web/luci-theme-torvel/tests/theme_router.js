'use strict';
// What the theme's browser tests share: a booted router, pages opened in
// the Torvel frame at a given window width, and menu entries added to the
// router for one test.
const path = require('node:path');
const { Router, browser, login } = require(path.join(__dirname, '../../../platform/luci/tests/browser/router.js'));

const VERSION = '?v=git-20.169.33769-9e01c18';

// Where the tests leave their screenshots: under the build tree.
function artefactDir() {
  const build = process.env.ROUTER_BINARY_DIR || path.resolve(__dirname, '../../../build');
  return path.join(build, 'test-artifacts', 'luci-theme-torvel');
}

// Opens PATH (below /cgi-bin/luci/) in a new tab of `context`, WIDTH pixels
// wide, and waits until the page script has run and the loading overlay
// is gone. Script errors of the page are collected in page.errors.
async function openPage(context, router, pagePath, { width = 1366, height = 900 } = {}) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(String(err)));
  await page.setViewportSize({ width, height });
  await page.goto(`${router.base}/cgi-bin/luci/${pagePath}`);
  await page.waitForSelector('.main > .loading', { state: 'hidden', timeout: 10000 });
  return page;
}

// A browser context logged in as root; the page it used is closed.
async function loggedIn(router, password = '') {
  const context = await browser();
  const page = await context.newPage();
  if (password === '') {
    await login(page, router, 'admin/status/overview');
  } else {
    await page.goto(`${router.base}/cgi-bin/luci/admin/status/overview`);
    await page.fill('#luci_username', 'root');
    await page.fill('#luci_password', password);
    await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
  }
  await page.close();
  return context;
}

// Adds a menu description file (NAME.json) to the router; the framework
// picks it up at the next request.
function addMenu(router, name, tree) {
  router.sh(`cat > /usr/share/luci/menu.d/${name}.json`, JSON.stringify(tree, null, 1));
}

function removeMenu(router, name) {
  router.sh(`rm -f /usr/share/luci/menu.d/${name}.json`);
}

// The body of a page as the router sends it, fetched with the browser
// context's cookies (none: as a visitor without a login).
async function rawPage(router, pagePath, context) {
  const cookies = context ? await context.cookies() : [];
  const res = await fetch(`${router.base}/cgi-bin/luci/${pagePath}`, {
    headers: { cookie: cookies.map((c) => `${c.name}=${c.value}`).join('; ') },
    redirect: 'manual',
  });
  return { status: res.status, type: res.headers.get('content-type'), body: await res.text() };
}

module.exports = { Router, browser, openPage, loggedIn, addMenu, removeMenu, rawPage, artefactDir, VERSION };
