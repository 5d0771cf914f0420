'use strict';
// A freshly booted simulated router for the status page tests: no simulated
// modems, the cellular daemon stopped and a stand-in serving `cellular`
// `status` from a file; headless Chromium logged in through the login page.
const shared = require('../lib/browser-router.js');
const { login } = require('../lib/luci-session.js');

const { browser, sleep, waitFor } = shared;

const REPLY_FILE = '/tmp/cellular-status-reply.json';
const STANDIN_PID = '/tmp/cellular-status-standin.pid';

// A record as the cellular status service writes it; `fields` overrides.
function record(fields) {
  return Object.assign({
    device: 'LTE1', plmn_description: 'Operator', plmn_code: '24601', registration: 'registered',
    roaming: 'false', net_type: 'LTE', rssi: -65, data_connectivity: 'attached',
    imei: '861234567890123', sim_status: 'READY',
  }, fields || {});
}

// The bus reply that carries `records` as the JSON text of "message".
function reply(records) {
  return { message: JSON.stringify(records) };
}

class Router extends shared.Router {
  // `cellular`: the first reply of the stand-in (null: no stand-in running).
  // No simulated modems or serial ports: the pages list what the tests lay out.
  static async boot({ cellular = null, env = [] } = {}) {
    const standin = process.env.CELLULAR_STATUS_STANDIN;
    if (!standin) throw new Error('CELLULAR_STATUS_STANDIN must be set');
    const r = await Router.start({ env: ['MODEM_SIM=0', 'SERIAL_SIM=0', ...env],
      tmpPrefix: 'web-status-', bootTimeout: 60000 });
    r.standin = standin;
    r.sh('/etc/init.d/cellulard2 stop >/dev/null 2>&1; ' +
      'for i in $(seq 50); do ubus list cellular >/dev/null 2>&1 || exit 0; sleep 0.1; done; exit 1');
    if (cellular !== null) await r.startCellular(cellular);
    await r.waitForWebServer((status) => status < 500, 15000);
    return r;
  }

  // The stand-in's next replies: an object, or a text (not JSON: the call fails).
  setCellular(value) {
    this.writeFile(REPLY_FILE, typeof value === 'string' ? value : JSON.stringify(value));
  }

  async startCellular(value) {
    if (value !== undefined) this.setCellular(value);
    this.sh(`'${this.standin}' ${REPLY_FILE} >/tmp/cellular-status-standin.log 2>&1 & echo $! > ${STANDIN_PID}`);
    await waitFor(() => this.busHas('cellular'), 10000, 'the cellular stand-in on the bus');
  }

  async stopCellular() {
    this.sh(`kill $(cat ${STANDIN_PID}); rm -f ${STANDIN_PID}`);
    await waitFor(() => !this.busHas('cellular'), 10000, 'the cellular stand-in to leave the bus');
  }
}

// A browser whose translation call brackets every text it is given.
async function translatingBrowser() {
  const context = await browser();
  // The framework sets up its translation call just before it creates L.
  await context.addInitScript(() => {
    let lib;
    Object.defineProperty(window, 'L', { configurable: true, get: () => lib,
      set: (value) => { lib = value; window._ = (text) => `[${text}]`; } });
  });
  return context;
}

// Opens the status overview as a user would: the login page first, then
// the page it leads to. Collects the page's script errors in page.errors.
async function openOverview(context, router, { username = 'root', password = '' } = {}) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(String(err)));
  page.on('console', (msg) => { if (msg.type() === 'error') page.errors.push(msg.text()); });
  await login(page, router, 'admin/status/overview', { username, password });
  await page.waitForSelector('#status-10_system', { state: 'attached', timeout: 15000 });
  return page;
}

module.exports = { Router, browser, translatingBrowser, openOverview, record, reply, sleep, waitFor };
