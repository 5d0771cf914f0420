// Round trip of `uci` `get` through the web server's /ubus gateway on a
// booted router: HTTP request, session check, call to the RPC server, reply.
import { startRouter } from '../tests/sandbox_router.mjs';

const WARM_UP = 100;
const CALLS = 2000;

const router = await startRouter();
try {
  const sid = await router.rpcLogin('root', '');
  const request = JSON.stringify({
    jsonrpc: '2.0', id: 1, method: 'call',
    params: [sid, 'uci', 'get', { config: 'rpcd', section: '@login[0]', option: 'username' }],
  });
  const once = async () => {
    const res = await fetch(`${router.base}/ubus`, { method: 'POST', body: request });
    const body = await res.json();
    if (!body.result || body.result[0] !== 0) throw new Error(`unexpected reply ${JSON.stringify(body)}`);
  };
  for (let i = 0; i < WARM_UP; ++i) await once();
  const times = [];
  for (let i = 0; i < CALLS; ++i) {
    const start = process.hrtime.bigint();
    await once();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`rpcd: uci get through /ubus, ${CALLS} sequential calls: ` +
              `median ${at(0.5).toFixed(3)} ms, p99 ${at(0.99).toFixed(3)} ms, max ${times.at(-1).toFixed(3)} ms`);
} finally {
  await router.stop();
}
