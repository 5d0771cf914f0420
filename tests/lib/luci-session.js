'use strict';
// A web session on a booted router as a person has it: a browser logged in
// through the login page, pages opened in the router's theme, forms sent,
// and bus calls through the RPC gateway (/ubus) with the same session, as
// the pages make them. The router itself is browser-router.js's.
const { Router, browser } = require('./browser-router.js');

// Fills the login form that `page` shows and sends it, as a person would.
async function submitLogin(page, { username = 'root', password = process.env.ROUTER_PASSWORD || '' } = {}) {
  await page.fill('#luci_username', username);
  await page.fill('#luci_password', password);
  await Promise.all([page.waitForNavigation(), page.click('input[type=submit][value="Login"]')]);
}

// Opens PATH (below /cgi-bin/luci/) in `page`, logging in through the
// login page when the browser holds no session yet; resolves to the
// session id.
async function login(page, router, pagePath = '', credentials = {}) {
  await page.goto(router.base + '/cgi-bin/luci/' + pagePath);
  if (await page.$('#luci_password')) await submitLogin(page, credentials);
  const cookie = (await page.context().cookies()).find((c) => c.name === 'sysauth');
  if (!cookie) throw new Error('no session cookie after login');
  return cookie.value;
}

// The same without a browser: posts the login form; resolves to the
// request header that carries the new session ("sysauth=...").
async function formLogin(router, pagePath = '', { username = 'root', password = process.env.ROUTER_PASSWORD || '' } = {}) {
  const res = await fetch(`${router.base}/cgi-bin/luci/${pagePath}`, {
    method: 'POST', redirect: 'manual',
    body: new URLSearchParams({ luci_username: username, luci_password: password }),
  });
  const cookie = (res.headers.get('set-cookie') || '').split(';')[0];
  if (!cookie.startsWith('sysauth=')) throw new Error(`login refused (status ${res.status})`);
  return cookie;
}

// The field of OPTION of SECTION in package PKG on a server-side form page,
// and its row (the label and the field, hidden or shown as a whole).
const cbiField = (pkg, section, option) => `[id="cbid.${pkg}.${section}.${option}"]`;
const cbiFieldRow = (pkg, section, option) => `[id="cbi-${pkg}-${section}-${option}"]`;

// Presses a submit button and waits for the page that the server answers with.
async function submit(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

// The fields a form shows for section SECTION of package CONFIG, in page
// order: [option, title, description] ('' for none).
async function formFields(page, config, section) {
  const prefix = `cbi-${config}-${section}-`;
  return page.$$eval(`.cbi-value[id^="${prefix}"]`, (rows, start) => rows.map((row) => [
    row.id.slice(start.length), row.querySelector('.cbi-value-title')?.textContent.trim() ?? '',
    row.querySelector('.cbi-value-description')?.textContent.trim() ?? '']), prefix);
}

// Calls OBJECT.METHOD through /ubus in session `sid`; resolves to
// [status, data] and throws on a JSON-RPC error.
async function ubus(router, sid, object, method, args = {}) {
  const reply = await router.call(sid, object, method, args);
  if (reply.error) throw new Error(`${object}.${method}: ${reply.error.message}`);
  return reply.result;
}

// Boots a router and logs a new browser in; `page` is open on `startPath`.
// `env`: settings for the router (as Router.boot takes them); `username`
// and `password`: the login; `timeout`: the page's default timeout.
// close() closes the browser and stops the router.
async function loggedIn(startPath = 'admin/status/overview', { env = [], timeout = 15000, ...credentials } = {}) {
  const router = await Router.boot({ env });
  let context;
  try {
    context = await browser();
    const page = await context.newPage();
    page.setDefaultTimeout(timeout);
    const sid = await login(page, router, startPath, credentials);
    const close = async () => {
      await context.close();
      await router.stop();
    };
    return { router, context, page, sid, close, ubus: (...args) => ubus(router, sid, ...args) };
  } catch (e) {
    if (context) await context.close();
    await router.stop();
    throw e;
  }
}

// Opens PATH (below /cgi-bin/luci/) in a new tab of `context`, WIDTH pixels
// wide, and waits until the theme's page script has run and its loading
// overlay is gone. Script errors of the page are collected in page.errors.
async function openPage(context, router, pagePath, { width = 1366, height = 900 } = {}) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(String(err)));
  await page.setViewportSize({ width, height });
  await page.goto(`${router.base}/cgi-bin/luci/${pagePath}`);
  await page.waitForSelector('.main > .loading', { state: 'hidden', timeout: 10000 });
  return page;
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

module.exports = { loggedIn, login, submitLogin, formLogin, submit, cbiField, cbiFieldRow, formFields, ubus, openPage, rawPage };
