'use strict';
// Server time of the web interface on a booted simulated router: median
// over repeated requests of the watchdog rules page and of a rule form
// submission (Save), each a full CGI run of the framework.
const path = require('node:path');
const { Router } = require(path.join(__dirname, '../../../tests/lib/browser-router.js'));
const { formLogin } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

const RUNS = Number(process.env.BENCH_RUNS || 40);

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

async function timed(fn) {
  const t0 = process.hrtime.bigint();
  const res = await fn();
  await res.arrayBuffer();
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (res.status !== 200) throw new Error(`status ${res.status}`);
  return ms;
}

(async () => {
  const router = await Router.boot();
  try {
    const base = `${router.base}/cgi-bin/luci`;
    const table = `${base}/admin/services/auto-reboot/ping-reboot`;
    const headers = { Cookie: await formLogin(router, 'admin/services/auto-reboot/ping-reboot') };

    const rule = router.sections('ping_reboot', 'ping_reboot')[0];
    const formUrl = `${table}/${rule}`;
    const page = await (await fetch(formUrl, { headers })).text();
    const token = page.match(/name="token" value="([^"]+)"/)[1];
    const id = (o) => `cbid.ping_reboot.${rule}.${o}`;
    const body = new URLSearchParams({
      token, 'cbi.submit': '1', 'cbi.save': 'Save',
      [`cbi.cbe.ping_reboot.${rule}.enable`]: '1',
      [id('type')]: 'ping', [id('action')]: '1', [id('time')]: '5', [id('time_out')]: '10',
      [id('packet_size')]: '56', [id('retry')]: '2', [id('host')]: '8.8.8.8'
    }).toString();

    // warm the caches (menu index, module cache) as a used router has them
    for (let i = 0; i < 3; i++) await timed(() => fetch(table, { headers }));

    const pageTimes = [];
    for (let i = 0; i < RUNS; i++) pageTimes.push(await timed(() => fetch(table, { headers })));
    const postTimes = [];
    for (let i = 0; i < RUNS; i++) {
      postTimes.push(await timed(() => fetch(formUrl, {
        method: 'POST', headers: { ...headers, 'Content-Type': 'application/x-www-form-urlencoded' }, body
      })));
    }
    console.log(`bench-luci: watchdog rules page: median ${median(pageTimes).toFixed(1)} ms over ${RUNS} requests`);
    console.log(`bench-luci: rule form submission (Save): median ${median(postTimes).toFixed(1)} ms over ${RUNS} requests`);
  } finally {
    await router.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
