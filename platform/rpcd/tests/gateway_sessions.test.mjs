// Logins and session lifetimes as a browser sees them through the web
// server's /ubus gateway on a booted router.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { startRouter, NO_SESSION } from './sandbox_router.mjs';

const ACCESS_DENIED = { code: -32002, message: 'Access denied' };
const PERMISSION_DENIED = 6;

describe('shipped router (root without a password)', () => {
  let router;
  before(async () => { router = await startRouter(); });
  after(async () => { await router?.stop(); });

  test('root logs in with the empty password only', async () => {
    const sid = await router.rpcLogin('root', '');
    assert.match(sid, /^[0-9a-f]{32}$/);
    for (const [user, password] of [['root', 'admin'], ['root', ' '], ['admin', '']]) {
      const res = await router.call(NO_SESSION, 'session', 'login', { username: user, password });
      assert.deepEqual(res.result, [PERMISSION_DENIED], `${user}/${password}`);
    }
  });

  test('a live session is checked against its groups, an unknown one is denied', async () => {
    const sid = await router.rpcLogin('root', '');
    const granted = await router.call(sid, 'session', 'access',
      { scope: 'uci', object: 'network', function: 'write' });
    assert.deepEqual(granted.result, [0, { access: true }]);

    // The unauthenticated session holds only what its group grants.
    const refused = await router.call(NO_SESSION, 'uci', 'get', { config: 'rpcd' });
    assert.deepEqual(refused.result, [PERMISSION_DENIED]);

    const unknown = await router.call('0123456789abcdef0123456789abcdef', 'uci', 'get', { config: 'rpcd' });
    assert.deepEqual(unknown.error, ACCESS_DENIED);
    assert.equal(unknown.result, undefined);
  });

  test('a session expires after its idle timeout and after destroy', async () => {
    const short = await router.rpcLogin('root', '', { timeout: 1 });
    assert.deepEqual((await router.call(short, 'uci', 'get', { config: 'rpcd' })).result[0], 0);
    await new Promise((resolve) => setTimeout(resolve, 2200));
    assert.deepEqual((await router.call(short, 'uci', 'get', { config: 'rpcd' })).error, ACCESS_DENIED);

    const sid = await router.rpcLogin('root', '');
    const other = await router.rpcLogin('root', '');
    await router.sh(`ubus call session destroy '{"ubus_rpc_session": "${sid}"}'`);
    assert.deepEqual((await router.call(sid, 'uci', 'get', { config: 'rpcd' })).error, ACCESS_DENIED);
    assert.equal((await router.call(other, 'uci', 'get', { config: 'rpcd' })).result[0], 0);
  });

  test('refused logins are logged with user and address and slow that address down', async () => {
    // The framework's login form, which logs in on the server side.
    const form = await fetch(`${router.base}/cgi-bin/luci/`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'luci_username=form-user&luci_password=wrong',
    });
    await form.text();
    for (const password of ['a', 'b', 'c']) {
      const res = await router.call(NO_SESSION, 'session', 'login', { username: 'root', password });
      assert.deepEqual(res.result, [PERMISSION_DENIED]);
    }
    // Four failures in a row: for a second even the right password is refused.
    const early = await router.call(NO_SESSION, 'session', 'login', { username: 'root', password: '' });
    assert.deepEqual(early.result, [PERMISSION_DENIED]);
    await new Promise((resolve) => setTimeout(resolve, 1200));
    assert.match(await router.rpcLogin('root', ''), /^[0-9a-f]{32}$/);

    const log = await router.sh('logread -e rpcd');
    assert.match(log, /authpriv\.notice rpcd\[\d+\]: login of user 'form-user' from \d+\.\d+\.\d+\.\d+ refused\n/);
    assert.match(log, /login of user 'root' from \d+\.\d+\.\d+\.\d+ refused: 4 failed logins in a row/);
    assert.match(log, /login of user 'root' from \d+\.\d+\.\d+\.\d+ refused unchecked/);
  });

  test('the RPC server logs its start-up at info level', async () => {
    const log = await router.sh('logread -e rpcd');
    assert.match(log, /daemon\.info rpcd\[\d+\]: serving \d+ plug-in\(s\)/);
    assert.doesNotMatch(log, /daemon\.err rpcd/);
  });

  test('the web server listens on the loopback address only', async () => {
    const reachable = (host) => new Promise((resolve) => {
      const socket = connect({ host, port: router.port }, () => { socket.destroy(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    assert.equal(await reachable('127.0.0.1'), true);
    assert.equal(await reachable('127.0.0.2'), false);
  });
});

describe('router booted with ROUTER_PASSWORD', () => {
  let router;
  before(async () => { router = await startRouter({ env: ['ROUTER_PASSWORD=Tr1ck"y pass\'word'] }); });
  after(async () => { await router?.stop(); });

  test('root logs in with that password and no other', async () => {
    assert.match(await router.rpcLogin('root', 'Tr1ck"y pass\'word'), /^[0-9a-f]{32}$/);
    for (const password of ['', 'Tr1ck"y pass', 'tr1ck"y pass\'word']) {
      const res = await router.call(NO_SESSION, 'session', 'login', { username: 'root', password });
      assert.deepEqual(res.result, [PERMISSION_DENIED], password);
    }
  });

  test('the password is not kept in the clear in the account files', async () => {
    const files = await router.sh('cat /etc/shadow /etc/passwd');
    assert.doesNotMatch(files, /Tr1ck/);
    assert.match(files, /^root:\$6\$/m);
  });

  test('no process of the router holds the password in its environment or command line', async () => {
    // Every process, the sandbox's first one included; cron jobs and
    // scripts inherit from these.
    const seen = await router.sh(
      'for p in /proc/[0-9]*; do tr "\\0" "\\n" < $p/environ; tr "\\0" " " < $p/cmdline; echo; done 2>/dev/null');
    assert.match(seen, /ROUTER_HTTP_PORT=/, 'the environments were read');
    assert.doesNotMatch(seen, /Tr1ck|ROUTER_PASSWORD/);
  });
});
