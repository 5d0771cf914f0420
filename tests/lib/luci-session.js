'use strict';
// A logged-in web session on a booted router: the browser logged in through
// the login page, and bus calls through the RPC gateway (/ubus) with the same
// session, as the pages make them.
const path = require('node:path');
const { Router, browser, login } = require(path.join(__dirname, '../../platform/luci/tests/browser/router.js'));

// Calls OBJECT.METHOD through /ubus; resolves to [status, data].
async function ubus(router, sid, object, method, args = {}) {
  const res = await fetch(router.base + '/ubus', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'call', params: [sid, object, method, args] }),
  });
  const reply = await res.json();
  if (reply.error) throw new Error(`${object}.${method}: ${reply.error.message}`);
  return reply.result;
}

// Boots a router and logs a new browser in; `page` is open on `startPath`.
async function loggedIn(startPath = 'admin/status/overview') {
  const router = await Router.boot();
  const context = await browser();
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const sid = await login(page, router, startPath);
  const close = async () => {
    await context.close();
    await router.stop();
  };
  return { router, context, page, sid, close, ubus: (...args) => ubus(router, sid, ...args) };
}

module.exports = { loggedIn, ubus };
