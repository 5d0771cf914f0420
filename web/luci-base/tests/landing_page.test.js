'use strict';
// The web server's landing page: a browser that opens the router's root
// address goes on to the web interface at once; one that does not follow
// the refresh sees only the link to it.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Router, browser } = require(path.join(__dirname, '../../../tests/lib/browser-router.js'));

describe('landing page', () => {
  let router, context;

  before(async () => {
    router = await Router.boot();
    context = await browser();
  });

  after(async () => {
    if (context) await context.close();
    if (router) await router.stop();
  });

  it('sends the browser on to cgi-bin/luci/ at once', async () => {
    const page = await context.newPage();
    await page.goto(router.base + '/');
    await page.waitForURL(router.base + '/cgi-bin/luci/', { timeout: 5000 });
    assert.ok(await page.$('#luci_username'), 'the login form of the web interface');
    await page.close();
  });

  it('shows only the link when the refresh is not followed, and is not kept by the browser', async () => {
    const page = await context.newPage();
    let refreshed = false;
    // 204: the browser asks for the interface but stays on the page
    await page.route('**/cgi-bin/luci/**', (route) => { refreshed = true; return route.fulfill({ status: 204 }); });
    const response = await page.goto(router.base + '/');
    assert.equal(response.status(), 200);
    await router.waitFor(() => refreshed, 5000, 'the refresh');
    const shown = await page.evaluate(() => {
      const links = [...document.body.querySelectorAll('a')];
      const style = getComputedStyle(links[0]);
      const meta = (name) => document.querySelector(`meta[http-equiv="${name}"]`).getAttribute('content');
      return {
        text: document.body.innerText.trim(),
        links: links.map((a) => [a.textContent, a.getAttribute('href'), a.href]),
        color: style.color,
        font: style.fontFamily,
        background: getComputedStyle(document.body).backgroundColor,
        cache: meta('Cache-Control'),
        refresh: meta('refresh'),
        charset: document.characterSet,
        namespace: document.documentElement.namespaceURI,
      };
    });
    assert.deepEqual(shown, {
      text: 'QUIL - Device Configuration Interface',
      links: [['QUIL - Device Configuration Interface', 'cgi-bin/luci/', router.base + '/cgi-bin/luci/']],
      color: 'rgb(0, 0, 0)',
      font: 'arial, helvetica, sans-serif',
      background: 'rgb(255, 255, 255)',
      cache: 'no-cache, no-store, must-revalidate',
      refresh: '0; URL=cgi-bin/luci/',
      charset: 'UTF-8',
      namespace: 'http://www.w3.org/1999/xhtml',
    });
    const source = router.sh('cat /www/index.html');
    assert.match(source, /^<\?xml version="1.0" encoding="utf-8"\?>\n<!DOCTYPE html PUBLIC "-\/\/W3C\/\/DTD XHTML 1.1\/\/EN"/);
    await page.close();
  });
});
