'use strict';
// The login session as a person meets it in the browser: Back after Logout
// shows no page of the ended session, and a form sent after the session
// ended leads through the login page back to the form.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn, login, submitLogin, submit } = require(path.join(__dirname, '../../../../tests/lib/luci-session.js'));

const PAGE = 'admin/services/sms';

describe('login session', () => {
  let router, context, page, close, section;

  before(async () => {
    ({ router, context, page, close } = await loggedIn(PAGE));
    section = router.sections('sms', 'sms-reboot')[0];
  });

  after(async () => { await close?.(); });

  const keyword = () => `[id="cbid.sms.${section}.keyword"]`;
  const url = () => `${router.base}/cgi-bin/luci/${PAGE}`;

  it('keeps pages of the session out of the browser: Back after Logout shows the login page', async () => {
    const res = await page.goto(url());
    assert.match(res.headers()['cache-control'], /no-store/);
    await page.waitForSelector(keyword());
    await Promise.all([page.waitForNavigation(), page.click('a[href$="/admin/logout"]')]);
    await page.waitForSelector('#luci_username');
    await page.goBack();
    await page.waitForSelector('#luci_username');
    assert.equal(page.url(), url());
    assert.equal(await page.$(keyword()), null, 'no form of the ended session');
  });

  it('leads a form sent with an ended session to the login page and back to the form', async () => {
    await context.clearCookies();
    const sid = await login(page, router, PAGE);
    await page.fill(keyword(), 'never-stored');
    router.sh(`ubus call session destroy '{"ubus_rpc_session":"${sid}"}'`);
    await submit(page, 'input[name="cbi.save"]');
    await page.waitForSelector('#luci_username');
    assert.equal(page.url(), url());

    await submitLogin(page);
    assert.equal(page.url(), url());
    await page.waitForSelector(keyword());
    assert.notEqual(await page.inputValue(keyword()), 'never-stored');
    const fresh = (await page.context().cookies()).find((c) => c.name === 'sysauth').value;
    assert.notEqual(fresh, sid);
    assert.equal(router.changes(fresh, 'sms'), '');
    assert.notEqual(router.get("sms.@sms-reboot[0].keyword"), 'never-stored');
  });
});
