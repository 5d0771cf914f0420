'use strict';
// The menus the header draws from the menu tree and the page script's
// behaviour on them: order, absent entries, the two side-menu levels, the
// tab rows, the current entry, and the menu button of the narrow layout.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { browser } = require(path.join(__dirname, '../../../tests/lib/browser-router.js'));
const { loggedIn, openPage } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));
const { shownColour } = require('./png.js');

const view = { type: 'view', path: 'status/index' };
const missing = { fs: { '/nonexistent': 'file' } };

// Entries beside the system's own: a group with ordered, unordered,
// untitled and unsatisfied entries, a page with two rows of tabs, a group
// whose only page is unsatisfied, one that is unsatisfied itself, and
// entries without a group.
const MENU = {
  'admin/zeta': { title: 'Zeta', order: 45, action: { type: 'firstchild' } },
  'admin/zeta/bee': { title: 'Bee', action: view },
  'admin/zeta/ay': { title: 'Ay', order: 5, action: view },
  'admin/zeta/sea': { title: 'Sea', order: 5, action: view },
  'admin/zeta/untitled': { order: 1, action: view },
  'admin/zeta/gone': { title: 'Gone', order: 2, action: view, depends: missing },
  'admin/zeta/ay/one': { title: 'One', order: 2, action: view },
  'admin/zeta/ay/two': { title: 'Two', order: 1, action: view },
  'admin/zeta/ay/two/x': { title: 'X', order: 2, action: view },
  'admin/zeta/ay/two/y': { title: 'Y', order: 1, action: view },
  'admin/empty': { title: 'Empty', order: 46, action: { type: 'firstchild' } },
  'admin/empty/gone': { title: 'Gone', action: view, depends: missing },
  'admin/unmet': { title: 'Unmet', order: 47, action: view, depends: missing },
  'admin/flat': { title: 'Flat', order: 48, action: view },
  'admin/late': { title: 'Late', action: view },
};

// The side menu as [text, kind, children] rows; kind "group" or "link".
function sideMenu(page) {
  return page.$$eval('#mainmenu > ul.nav > li', (items) => items.map((li) => {
    if (li.classList.contains('slide'))
      return [li.querySelector(':scope > a.menu').textContent, 'group',
        [...li.querySelectorAll(':scope > ul.slide-menu > li > a')].map((a) => a.textContent)];
    const a = li.querySelector(':scope > a');
    return [a.textContent, 'link', a.getAttribute('href'), a.getAttribute('data-title')];
  }));
}

const tabRows = (page) => page.$$eval('#tabmenu > ul.tabs', (rows) => rows.map((ul) =>
  [...ul.children].map((li) => `${li.className} ${li.querySelector('a').getAttribute('href')}`)));

describe('menus', () => {
  let router, context, close;

  before(async () => {
    let page;
    ({ router, context, page, close } = await loggedIn());
    await page.close(); // each test opens the pages it looks at
    router.addMenu('theme-menus', MENU);
  });

  after(async () => { await close?.(); });

  it('lists visible entries by order, 1000 for none, two levels deep', async () => {
    const page = await openPage(context, router, 'admin/status/overview');
    assert.deepEqual(await sideMenu(page), [
      ['Status', 'group', ['Overview']],
      ['System', 'group', ['System', 'Backup / Flash Firmware']],
      ['VPN', 'link', '/cgi-bin/luci/admin/vpn', 'VPN'],
      ['Services', 'group', ['Modbus RTU To TCP', 'IPsec', 'Ser2Net', 'SMS Services', 'Auto Reboot']],
      ['Zeta', 'group', ['Ay', 'Sea', 'Bee']],
      ['Empty', 'link', '/cgi-bin/luci/admin/empty', 'Empty'],
      ['Flat', 'link', '/cgi-bin/luci/admin/flat', 'Flat'],
      ['Network', 'group', ['Interfaces']],
      ['Logout', 'link', '/cgi-bin/luci/admin/logout', 'Logout'],
      ['Late', 'link', '/cgi-bin/luci/admin/late', 'Late'],
    ]);
    // the third level is not in the side menu; a group header leads nowhere
    assert.equal(await page.$('#mainmenu ul.slide-menu ul'), null);
    assert.equal(await page.$('#mainmenu .slide > a[href]'), null);
    assert.equal(await page.getAttribute('#mainmenu .slide-menu a >> text=Sea', 'href'), '/cgi-bin/luci/admin/zeta/sea');
    // a group without a visible page shows no arrow
    assert.equal(await page.$eval('#mainmenu a[data-title="Empty"]', (a) => getComputedStyle(a, '::before').content), 'none');
    await page.close();
  });

  it('marks the current entry and opens its group only', async () => {
    const page = await openPage(context, router, 'admin/services/auto-reboot/ping-reboot');
    assert.deepEqual(await page.$$eval('#mainmenu li.active', (l) => l.map((li) => li.textContent.trim())), ['Auto Reboot']);
    assert.deepEqual(await page.$$eval('#mainmenu .slide > .menu.active', (l) => l.map((a) => a.textContent)), ['Services']);
    assert.deepEqual(await page.$$eval('#mainmenu .slide-menu', (l) => l.filter((u) => u.offsetHeight > 0)
      .map((u) => u.previousElementSibling.textContent)), ['Services']);
    assert.ok(await page.$('body.node-admin-services'));
    await page.close();
  });

  it('shows one tab per visible child, the one of the next path component active, and a second row', async () => {
    let page = await openPage(context, router, 'admin/zeta/ay');
    assert.deepEqual(await tabRows(page), [[
      'tabmenu-item-two /cgi-bin/luci/admin/zeta/ay/two',
      'tabmenu-item-one /cgi-bin/luci/admin/zeta/ay/one',
    ]]);
    assert.equal(await page.isVisible('#tabmenu'), true);
    await page.close();

    page = await openPage(context, router, 'admin/zeta/ay/two/x');
    assert.deepEqual(await tabRows(page), [[
      'tabmenu-item-two active /cgi-bin/luci/admin/zeta/ay/two',
      'tabmenu-item-one /cgi-bin/luci/admin/zeta/ay/one',
    ], [
      'tabmenu-item-y /cgi-bin/luci/admin/zeta/ay/two/y',
      'tabmenu-item-x active /cgi-bin/luci/admin/zeta/ay/two/x',
    ]]);
    await page.close();

    page = await openPage(context, router, 'admin/status/overview');
    assert.equal(await page.isVisible('#tabmenu'), false, 'a page without children has no tabs');
    await page.close();
  });

  it('marks no entry on a page fewer than three components deep', async () => {
    const page = await openPage(context, router, 'admin/flat');
    assert.equal(await page.$('#mainmenu li.active'), null);
    assert.equal(await page.$('#mainmenu .menu.active'), null);
    assert.doesNotMatch(await page.getAttribute('body', 'class'), /node-/);
    await page.close();
  });

  it('opens and closes a group on a click on its header', async () => {
    const page = await openPage(context, router, 'admin/status/overview');
    const zeta = '#mainmenu .slide > a.menu >> text=Zeta';
    // [submenu marked, header marked, submenu shown] of the group Zeta
    const open = () => page.$$eval('#mainmenu .slide > a.menu', (headers) => {
      const h = headers.find((a) => a.textContent === 'Zeta');
      const u = h.nextElementSibling;
      return [u.classList.contains('active'), h.classList.contains('active'), u.offsetHeight > 0];
    });
    assert.deepEqual(await open(), [false, false, false]);
    await page.click(zeta);
    await page.waitForTimeout(400);
    assert.deepEqual(await open(), [true, true, true]);
    assert.equal(new URL(page.url()).pathname, '/cgi-bin/luci/admin/status/overview', 'the header leads nowhere');
    await page.click(zeta);
    await page.waitForTimeout(400);
    assert.deepEqual(await open(), [false, false, false]);
    // the current group stays open
    assert.equal(await page.$eval('#mainmenu .slide:first-child > ul', (u) => u.offsetHeight > 0), true);
    await page.close();
  });

  it('covers the page with the loading overlay and goes to a submenu entry on a click', async () => {
    const page = await openPage(context, router, 'admin/status/overview');
    await page.click('#mainmenu .menu >> text=Services');
    await page.waitForTimeout(400);
    // what this page shows while it waits for the next one, kept across the
    // navigation in the tab's session storage
    await page.evaluate(() => {
      const overlay = document.querySelector('.main > .loading');
      new MutationObserver(() => {
        if (getComputedStyle(overlay).display !== 'none')
          sessionStorage.setItem('leaving', JSON.stringify({ overlay: true,
            active: [...document.querySelectorAll('#mainmenu li.active')].map((li) => li.textContent.trim()) }));
      }).observe(overlay, { attributes: true });
    });
    await Promise.all([page.waitForURL('**/admin/services/sms'), page.click('#mainmenu .slide-menu a >> text=SMS Services')]);
    assert.deepEqual(JSON.parse(await page.evaluate(() => sessionStorage.getItem('leaving'))),
      { overlay: true, active: ['SMS Services'] });
    await page.waitForSelector('.main > .loading', { state: 'hidden' });
    assert.deepEqual(await page.$$eval('#mainmenu li.active', (l) => l.map((li) => li.textContent.trim())), ['SMS Services']);
    await page.close();
  });

  it('shows the mode menu only with more than one mode, the requested one active', async () => {
    router.addMenu('theme-modes', {
      expert: { title: 'Expert', order: 20, action: { type: 'firstchild' } },
      'expert/tools': { title: 'Tools', order: 1, action: view },
    });
    try {
      const page = await openPage(context, router, 'admin/status/overview');
      assert.equal(await page.isVisible('#modemenu'), true);
      assert.deepEqual(await page.$$eval('#modemenu > li > a', (l) => l.map((a) => [a.textContent, a.getAttribute('href'), a.className])),
        [['Administration', '/cgi-bin/luci/admin', 'active'], ['Expert', '/cgi-bin/luci/expert', '']]);
      assert.equal(await page.$$eval('#mainmenu > ul.nav', (l) => l.length), 1, 'the side menu of the active mode only');
      assert.ok(await page.$('#mainmenu a >> text=Services'));
      await page.close();
    } finally {
      router.removeMenu('theme-modes');
    }
  });

  it('makes no menus for an empty tree and counts no menu script error', async () => {
    const visitor = await browser();
    try {
      const page = await openPage(visitor, router, 'admin/zeta/ay/two');
      assert.equal(await page.$$eval('#mainmenu *, #modemenu *, #tabmenu *', (l) => l.length), 0);
      assert.deepEqual(page.errors, []);
    } finally {
      await visitor.close();
    }
  });

  describe('narrow layout', () => {
    const state = (page) => page.evaluate(() => ({
      width: document.querySelector('.main-left').getBoundingClientRect().width,
      inline: document.querySelector('.main-left').style.width,
      mask: getComputedStyle(document.querySelector('.darkMask')).display,
      overflow: getComputedStyle(document.querySelector('.main-right')).overflowY,
    }));
    const CLOSED = { width: 0, inline: '0px', mask: 'none', overflow: 'visible' };
    const OPEN = { width: 240, inline: '15rem', mask: 'block', overflow: 'hidden' };

    it('opens the side menu with the menu button and closes it with the button or the mask', async () => {
      const page = await openPage(context, router, 'admin/status/overview', { width: 800 });
      assert.deepEqual(await state(page), { ...CLOSED, inline: '' });
      await page.click('header .showSide');
      await page.waitForTimeout(500);
      assert.deepEqual(await state(page), OPEN);
      assert.equal(await page.isVisible('#mainmenu a >> text=Overview'), true);
      await page.click('header .showSide');
      await page.waitForTimeout(500);
      assert.deepEqual(await state(page), CLOSED);
      await page.click('header .showSide');
      await page.waitForTimeout(500);
      await page.mouse.click(700, 400);
      await page.waitForTimeout(500);
      assert.deepEqual(await state(page), CLOSED);
      await page.close();
    });

    it('lays the open side menu on a ground of its own over the dimmed page, its entries taking the clicks', async () => {
      const page = await openPage(context, router, 'admin/status/overview', { width: 800 });
      await page.click('header .showSide');
      await page.waitForTimeout(500);
      const [beside, under] = [await shownColour(page, 600, 500), await shownColour(page, 230, 500)];
      assert.ok(beside.match(/\d+/g).every((c) => +c < 128), `the page beside the menu is dimmed: ${beside}`);
      assert.equal(under, 'rgb(238, 238, 238)', 'the menu below its entries');
      // each click reaches the entry, not the mask below the menu
      await page.click('#mainmenu .menu >> text=Services');
      await page.waitForTimeout(400);
      await Promise.all([page.waitForURL('**/admin/services/sms'), page.click('#mainmenu .slide-menu a >> text=SMS Services')]);
      await page.close();
    });

    it('closes the open side menu when the window grows past the narrow layout', async () => {
      const page = await openPage(context, router, 'admin/status/overview', { width: 800 });
      await page.click('header .showSide');
      await page.waitForTimeout(500);
      await page.setViewportSize({ width: 1100, height: 900 });
      await page.waitForTimeout(300);
      assert.deepEqual(await state(page), OPEN, 'still narrow: stays open');
      await page.setViewportSize({ width: 1300, height: 900 });
      await page.waitForTimeout(300);
      assert.deepEqual(await state(page), { width: 208, inline: '', mask: 'none', overflow: 'visible' });
      // narrow again: closed, and one click opens it
      await page.setViewportSize({ width: 800, height: 900 });
      await page.waitForTimeout(300);
      assert.equal((await state(page)).width, 0);
      await page.click('header .showSide');
      await page.waitForTimeout(500);
      assert.deepEqual(await state(page), OPEN);
      await page.close();
    });
  });
});
