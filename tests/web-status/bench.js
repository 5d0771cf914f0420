'use strict';
// Benchmark of the status overview on a booted simulated router with two
// modems reported: time from opening the page to its first Cellular
// Networks card, and what the page costs the router in requests and bytes
// (browser cache off, as on a first visit).
const { Router, browser, openOverview, record, reply } = require('./status_page.js');

const RUNS = +(process.env.BENCH_RUNS || 10);

function median(list) {
  const s = list.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// Counts every response of the page from now on: [requests, body bytes].
function meter(page) {
  const counts = { requests: 0, bytes: 0, pending: [] };
  page.on('response', (res) => {
    counts.requests++;
    counts.pending.push(res.body().then((b) => { counts.bytes += b.length; }, () => {}));
  });
  counts.settle = () => Promise.all(counts.pending);
  return counts;
}

async function main() {
  const router = await Router.boot({ cellular: reply([record({ device: 'LTE1' }), record({ device: 'LTE2' })]) });
  const context = await browser();
  try {
    // Log in once; every run opens the page with the session.
    await (await openOverview(context, router)).close();
    const times = [];
    let load = null;
    for (let i = 0; i < RUNS; i++) {
      const page = await context.newPage();
      const cdp = await context.newCDPSession(page);
      await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
      // The moment the first card enters the document, in the page's own clock.
      await page.addInitScript(() => {
        new MutationObserver((changes, observer) => {
          if (document.querySelector('#status-25_qmi .ifacebox')) {
            window.firstCardAt = performance.now();
            observer.disconnect();
          }
        }).observe(document, { childList: true, subtree: true });
      });
      const m = meter(page);
      await page.goto(router.base + '/cgi-bin/luci/admin/status/overview', { waitUntil: 'commit' });
      await page.waitForSelector('#status-25_qmi .ifacebox', { state: 'visible', timeout: 30000 });
      // Milliseconds since the browser started the navigation.
      times.push(await page.evaluate(() => window.firstCardAt));
      await m.settle();
      if (!load) load = { requests: m.requests, bytes: m.bytes };
      await page.close();
    }

    // One further poll cycle of an open page.
    const page = await openOverview(context, router);
    await page.waitForSelector('#status-25_qmi .ifacebox', { state: 'visible', timeout: 30000 });
    await page.waitForTimeout(1000);
    const m = meter(page);
    await page.waitForTimeout(5000);
    await m.settle();

    console.log(`first Cellular Networks card: ${median(times).toFixed(0)} ms after opening the page ` +
      `(median of ${RUNS}; min ${Math.min(...times).toFixed(0)}, max ${Math.max(...times).toFixed(0)})`);
    console.log(`page load up to the first card: ${load.requests} requests, ${load.bytes} bytes of response bodies`);
    console.log(`each further poll cycle (5 s): ${m.requests} requests, ${m.bytes} bytes of response bodies`);
  } finally {
    await context.close();
    await router.stop();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
