'use strict';
// Benchmark of the status overview on a booted simulated router with two
// modems reported: time from opening the page to its first Cellular
// Networks card, and what the page costs the router in requests and bytes
// (browser cache off, as on a first visit), in the system's theme Torvel
// and in the platform's plain frame, the runs of both interleaved.
const { Router, browser, openOverview, record, reply } = require('./status_page.js');

const RUNS = +(process.env.BENCH_RUNS || 10);
const FRAMES = [
  { name: 'Torvel', media: '/luci-static/torvel' },
  { name: 'stand-in (Bootstrap)', media: '/luci-static/bootstrap' },
];
// The goal: Torvel adds at most this much to the time to the first card.
const GOAL = 0.20;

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

function useFrame(router, frame) {
  router.sh(`uci set luci.main.mediaurlbase=${frame.media} && uci commit luci`);
}

// One first visit of the page: milliseconds from the start of the
// navigation to the first card, requests and bytes until then.
async function firstVisit(context, router) {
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
  const time = await page.evaluate(() => window.firstCardAt);
  await m.settle();
  await page.close();
  return { time, requests: m.requests, bytes: m.bytes };
}

async function main() {
  const router = await Router.boot({ cellular: reply([record({ device: 'LTE1' }), record({ device: 'LTE2' })]) });
  const context = await browser();
  try {
    // Log in once; every run opens the page with the session.
    await (await openOverview(context, router)).close();
    const results = FRAMES.map(() => ({ times: [], load: null }));
    for (let i = 0; i < RUNS; i++) {
      for (let f = 0; f < FRAMES.length; f++) {
        useFrame(router, FRAMES[f]);
        const visit = await firstVisit(context, router);
        results[f].times.push(visit.time);
        if (!results[f].load) results[f].load = visit;
      }
    }

    // One further poll cycle of an open page, in Torvel.
    useFrame(router, FRAMES[0]);
    const page = await openOverview(context, router);
    await page.waitForSelector('#status-25_qmi .ifacebox', { state: 'visible', timeout: 30000 });
    await page.waitForTimeout(1000);
    const m = meter(page);
    await page.waitForTimeout(5000);
    await m.settle();

    FRAMES.forEach((frame, f) => {
      const t = results[f].times;
      console.log(`first Cellular Networks card, ${frame.name} frame: ${median(t).toFixed(0)} ms after opening the page ` +
        `(median of ${RUNS}; min ${Math.min(...t).toFixed(0)}, max ${Math.max(...t).toFixed(0)})`);
      console.log(`page load up to the first card, ${frame.name} frame: ${results[f].load.requests} requests, ` +
        `${results[f].load.bytes} bytes of response bodies`);
    });
    const added = median(results[0].times) / median(results[1].times) - 1;
    console.log(`Torvel adds ${(added * 100).toFixed(0)}% to the time to the first card ` +
      `(goal: at most ${(GOAL * 100).toFixed(0)}%${added <= GOAL ? ', met' : ', missed'})`);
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
