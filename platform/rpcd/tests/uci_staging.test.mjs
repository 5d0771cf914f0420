// Pending configuration changes through the gateway: one set per session,
// visible to that session only, committed by apply, which fires the reload
// triggers of the changed packages.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRouter } from './sandbox_router.mjs';

// A package and a service that reloads when it changes and notes it.
const SETUP = `
printf "config item 'one'\\n\\toption value 'a'\\n" > /etc/config/stagingtest
cat > /etc/init.d/stagingtest <<'INIT_EOF'
#!/bin/sh /etc/rc.common
USE_PROCD=1
start_service() {
	procd_open_instance
	procd_set_param command /bin/sleep 100000
	procd_close_instance
}
reload_service() {
	echo reloaded >> /var/stagingtest.log
}
service_triggers() {
	procd_add_reload_trigger stagingtest
}
INIT_EOF
chmod 755 /etc/init.d/stagingtest
/etc/init.d/stagingtest start
/sbin/reload_config
`;

describe('uci staging', () => {
  let router, alice, bob;
  before(async () => {
    router = await startRouter({ setup: SETUP });
    alice = await router.rpcLogin('root', '');
    bob = await router.rpcLogin('root', '');
  });
  after(async () => { await router?.stop(); });

  const result = async (sid, method, args) => (await router.call(sid, 'uci', method, args)).result;
  const value = async (sid) =>
    (await result(sid, 'get', { config: 'stagingtest', section: 'one', option: 'value' }))[1]?.value;

  test('two sessions stage apart and apply commits only the caller\'s changes', async () => {
    assert.deepEqual(await result(alice, 'set', { config: 'stagingtest', section: 'one', values: { value: 'b' } }), [0]);
    const [code, added] = await result(bob, 'add', { config: 'stagingtest', type: 'item', values: { value: 'c' } });
    assert.equal(code, 0);

    assert.equal(await value(alice), 'b');
    assert.equal(await value(bob), 'a');
    assert.deepEqual(await result(alice, 'changes', { config: 'stagingtest' }),
      [0, { changes: [['set', 'one', 'value', 'b']] }]);
    assert.equal((await result(bob, 'changes', {}))[1].changes.stagingtest.length, 2);
    assert.equal(await router.sh('ls /var/run/rpcd | sort | tr "\\n" " "'), `uci-${[alice, bob].sort().join(' uci-')} `);

    assert.deepEqual(await result(alice, 'apply', { rollback: false }), [0]);
    assert.match(await router.sh('cat /etc/config/stagingtest'), /option value 'b'/);
    assert.doesNotMatch(await router.sh('cat /etc/config/stagingtest'), /'c'/);
    assert.deepEqual(await result(alice, 'changes', {}), [0, { changes: {} }]);

    // Bob still has his addition pending, on top of the committed file.
    assert.equal(await value(bob), 'b');
    const [, reply] = await result(bob, "get", { config: "stagingtest", section: added.section });
    assert.equal(reply.values.value, "c");
  });

  test('apply fires the reload trigger of the changed package', async () => {
    await router.sh(': > /var/stagingtest.log');
    assert.deepEqual(await result(bob, 'apply', {}), [0]);
    let log = '';
    for (let i = 0; i < 50 && !log.includes('reloaded'); ++i) {
      log = await router.sh('cat /var/stagingtest.log');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.match(log, /reloaded/);
  });

  test("the web framework's server side shares the session's pending changes", async () => {
    // The server-side forms stage with the store's tools into the same directory.
    await router.sh(`uci -P /var/run/rpcd/uci-${alice} set stagingtest.one.value=framework`);
    assert.equal(await value(alice), 'framework');
    assert.equal(await value(bob), 'b');
    assert.deepEqual(await result(alice, 'set', { config: 'stagingtest', section: 'one', values: { extra: 'x' } }), [0]);
    const staged = await router.sh(`uci -P /var/run/rpcd/uci-${alice} changes stagingtest`);
    assert.match(staged, /stagingtest.one.value='framework'/);
    assert.match(staged, /stagingtest.one.extra='x'/);
  });
});
