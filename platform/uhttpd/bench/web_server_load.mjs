// `make bench`: the web server under 32 clients on a booted router: a
// static file, an RPC call through /ubus and a page of the web framework.
import { spawnSync } from 'node:child_process';
import { Router } from '../../../tests/lib/browser-router.js';

const LOAD = process.env.UHTTPD_LOAD;
const CLIENTS = 32;
const SECONDS = 5;

const router = await Router.start({ tmpPrefix: 'uhttpd-bench-' });
try {
  await router.waitForGatewayObject('session', 60000);
  const sid = await router.rpcLogin('root', '');
  const rpc = JSON.stringify({
    jsonrpc: '2.0', id: 1, method: 'call',
    params: [sid, 'uci', 'get', { config: 'rpcd', section: '@login[0]', option: 'username' }],
  });
  const targets = [
    ['static file', ['/luci-static/resources/luci.js']],
    ['RPC call', ['--body', rpc, '/ubus']],
    ['CGI page', ['/cgi-bin/luci/']],
  ];
  for (const [name, args] of targets) {
    const run = spawnSync(LOAD, ['--port', String(router.port), '--clients', String(CLIENTS),
      '--seconds', String(SECONDS), ...args], { encoding: 'utf8' });
    const figures = (run.stdout || '').trim() || (run.stderr || '').trim();
    console.log(`uhttpd: ${name}, ${CLIENTS} clients: ${figures}`);
  }
} finally {
  await router.stop();
}
