'use strict';
// The framework's RPC gateway admin/ubus on a booted router: only for a
// logged-in user, and answering every request as the web server's /ubus
// does (the same grants, statuses and errors), so that a user can switch
// the advanced menu mode there.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Router } = require(path.join(__dirname, '../../../../tests/lib/browser-router.js'));
const { formLogin } = require(path.join(__dirname, '../../../../tests/lib/luci-session.js'));

describe('RPC gateway admin/ubus', () => {
  let router, cookie, sid;

  before(async () => {
    router = await Router.boot();
    cookie = await formLogin(router);
    sid = cookie.replace(/^sysauth=/, '');
  });
  after(async () => { await router?.stop(); });

  const post = (url, body, headers = {}) => fetch(url, {
    method: 'POST', headers: { 'Content-Type': 'application/json', ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  const gateway = (body) => post(`${router.base}/cgi-bin/luci/admin/ubus`, body, { cookie });
  const call = (session, object, method, args = {}) =>
    ({ jsonrpc: '2.0', id: 7, method: 'call', params: [session, object, method, args] });

  it('switches the advanced menu mode for a logged-in user', async () => {
    const mode = async () => (await (await gateway(call(sid, 'luci', 'isAdvancedMenuEnabled'))).json()).result;
    assert.deepEqual(await mode(), [0, { result: false }]);
    const res = await gateway(call(sid, 'luci', 'toggleAdvancedMenu'));
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type'), /^application\/json/);
    assert.deepEqual(await res.json(), { jsonrpc: '2.0', id: 7, result: [0, { result: true }] });
    assert.deepEqual(await mode(), [0, { result: true }]);
    router.sh('test -f /var/advanced_menu');
    await gateway(call(sid, 'luci', 'toggleAdvancedMenu'));
    assert.deepEqual(await mode(), [0, { result: false }]);
  });

  it('answers nothing without a login', async () => {
    const res = await post(`${router.base}/cgi-bin/luci/admin/ubus`, call(sid, 'luci', 'toggleAdvancedMenu'));
    assert.equal(res.status, 403);
    assert.doesNotMatch(await res.text(), /"result"/);
    assert.equal(router.sh('test -e /var/advanced_menu && echo on || echo off').trim(), 'off');
  });

  it('answers each request as /ubus does', async () => {
    router.addLogins([{ username: 'nobody' }]);
    // the restart ended every session
    cookie = await formLogin(router);
    sid = cookie.replace(/^sysauth=/, '');
    const nobody = await router.rpcLogin('nobody', '');
    const bodies = [
      call(sid, 'system', 'board'),
      call(sid, 'luci', 'getTimezones', { ignored: [] }),
      call(nobody, 'luci', 'toggleAdvancedMenu'),
      call('0123456789abcdef0123456789abcdef', 'luci', 'isAdvancedMenuEnabled'),
      call(sid, 'nosuch', 'status'),
      call(sid, 'luci', 'nosuch'),
      { jsonrpc: '2.0', id: 1, method: 'call', params: [sid, 'luci'] },
      { jsonrpc: '2.0', id: 2, method: 'launch', params: [] },
      [call(sid, 'luci', 'isAdvancedMenuEnabled'), { id: 3 }],
      [],
      '{"jsonrpc": "2.0", ',
    ];
    for (const body of bodies) {
      const viaFramework = await gateway(body);
      const viaServer = await post(`${router.base}/ubus`, body);
      assert.equal(viaFramework.status, 200, JSON.stringify(body));
      assert.deepEqual(await viaFramework.json(), await viaServer.json(), JSON.stringify(body));
    }
    assert.equal(router.sh('test -e /var/advanced_menu && echo on || echo off').trim(), 'off', 'nobody may not switch');
  });
});
