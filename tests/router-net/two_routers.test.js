'use strict';
// Two simulated routers side by side, as two `make run` start them: each in
// a network of its own, each showing the cards of its own simulated modems,
// the status channel's port 5520 reachable from neither the host nor the
// other router, and a link between the two that carries traffic.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { Router, browser, waitFor } = require('../lib/browser-router.js');
const { openOverview } = require('../web-status/status_page.js');

const STATUS_PORT = 5520;

// Operators the two modems of each router report, unlike any other router's.
function answerOperators(router, names) {
  for (const [slot, name] of Object.entries(names))
    router.sh(`echo 'AT+COPS? = +COPS: 0,0,"${name}",7' >> /var/run/modem-sim/${slot}.answers`);
}

// The operator item of each card, by slot.
function operators(page) {
  return page.$$eval('#status-25_qmi .ifacebox', (boxes) => Object.fromEntries(boxes.map((box) => [
    box.querySelector('.ifacebox-head strong').textContent,
    (Array.from(box.querySelectorAll('span.nowrap'), (s) => s.textContent)
      .find((t) => t.startsWith('Operator:')) || '').replace(/-.*$/, ''),
  ])));
}

// TCP connections in a router (or, outside one, the host) from /proc/net/tcp:
// { local, remote, state } with ports as numbers.
function tcpTable(text) {
  return text.split('\n').slice(1).filter((l) => l.trim()).map((line) => {
    const [, local, remote, state] = line.trim().split(/\s+/);
    return { local: parseInt(local.split(':')[1], 16), remote: parseInt(remote.split(':')[1], 16), state };
  });
}

// Whether a connection from the host to 127.0.0.1:port lands in `router`.
// Another program of the host may listen there; what counts is where the
// connection ends up.
async function reachesFromHost(router, port) {
  const socket = net.connect(port, '127.0.0.1');
  const connected = await new Promise((resolve) => {
    socket.once('connect', () => resolve(true));
    socket.once('error', () => resolve(false));
  });
  if (!connected) return false;
  try {
    const inside = tcpTable(router.sh('cat /proc/net/tcp'));
    return inside.some((c) => c.local === port && c.remote === socket.localPort);
  } finally {
    socket.destroy();
  }
}

// Whether a TCP connection from inside `router` to address:port succeeds.
function connectsFrom(router, address, port) {
  try {
    router.sh(`bash -c 'exec 3<>/dev/tcp/${address}/${port}' 2>/dev/null`);
    return true;
  } catch (e) {
    return false;
  }
}

describe('two routers side by side', () => {
  const routers = [];
  const contexts = [];
  before(async () => {
    const first = await Router.start({ tmpPrefix: 'router-net-', bootTimeout: 90000 });
    routers.push(first);
    routers.push(await Router.start({ tmpPrefix: 'router-net-', bootTimeout: 90000,
      userNamespaceOf: first }));
  });
  after(async () => {
    for (const context of contexts) await context.close();
    for (const router of routers) await router.stop();
  });

  test('each shows the two cards of its own modems', async () => {
    const [alpha, beta] = routers;
    answerOperators(alpha, { LTE1: 'Alpha One', LTE2: 'Alpha Two' });
    answerOperators(beta, { LTE1: 'Beta One', LTE2: 'Beta Two' });
    const want = [
      { LTE1: 'Operator: "Alpha One"', LTE2: 'Operator: "Alpha Two"' },
      { LTE1: 'Operator: "Beta One"', LTE2: 'Operator: "Beta Two"' },
    ];
    // A browser each: both are 127.0.0.1, whose cookies the two would share.
    const pages = [];
    for (const router of routers) {
      await router.waitForWebServer((status) => status < 500, 20000);
      const context = await browser('router-net-profile-');
      contexts.push(context);
      pages.push(await openOverview(context, router));
    }
    const shown = [{}, {}];
    await waitFor(async () => {
      for (const i of [0, 1]) shown[i] = await operators(pages[i]);
      return JSON.stringify(shown) === JSON.stringify(want);
    }, 60000, 'both routers\' own cards').catch(() => {});
    assert.deepEqual(shown, want);
  });

  test('the status channel port stays inside each router', async () => {
    for (const router of routers) {
      assert.ok(tcpTable(router.sh('cat /proc/net/tcp')).some((c) => c.local === STATUS_PORT && c.state === '0A'),
        'the status channel listens inside the router');
      assert.equal(await reachesFromHost(router, STATUS_PORT), false);
    }
  });

  test('a link between the two carries traffic, but not to the status channel', () => {
    const [alpha, beta] = routers;
    alpha.link(beta, { name: 'wan1', address: '192.0.2.1/24', otherName: 'wan2', otherAddress: '192.0.2.2/24' });
    assert.match(alpha.sh('ping -c1 -W5 192.0.2.2'), / 0% packet loss/);
    assert.match(beta.sh('ping -c1 -W5 192.0.2.1'), / 0% packet loss/);
    assert.equal(connectsFrom(beta, '127.0.0.1', STATUS_PORT), true, 'its own status channel');
    assert.equal(connectsFrom(beta, '192.0.2.1', STATUS_PORT), false, 'the other router\'s status channel');
    assert.equal(connectsFrom(alpha, '192.0.2.2', STATUS_PORT), false, 'the other router\'s status channel');
  });
});
