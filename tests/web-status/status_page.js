'use strict';
// A freshly booted simulated router for the status page tests: no simulated
// modems, the cellular daemon stopped and a stand-in serving `cellular`
// `status` from a file; headless Chromium logged in through the login page.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { chromium } = require('playwright-core');

const REPLY_FILE = '/tmp/cellular-status-reply.json';
const STANDIN_PID = '/tmp/cellular-status-standin.pid';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (e) { /* next */ }
  }
  return null;
}

async function waitFor(check, timeout, what) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(100);
  }
}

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

class Router {
  // `cellular`: the first reply of the stand-in (null: no stand-in running).
  static async boot({ cellular = null, env = [] } = {}) {
    const sandbox = process.env.ROUTER_SANDBOX;
    const rootfs = process.env.ROUTER_ROOTFS;
    const standin = process.env.CELLULAR_STATUS_STANDIN;
    if (!sandbox || !rootfs || !standin)
      throw new Error('ROUTER_SANDBOX, ROUTER_ROOTFS and CELLULAR_STATUS_STANDIN must be set');
    const r = new Router();
    r.sandbox = sandbox;
    r.standin = standin;
    r.port = await freePort();
    r.base = `http://127.0.0.1:${r.port}`;
    r.tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'web-status-'));
    const pidFile = path.join(r.tmp, 'sandbox.pid');
    const args = ['--rootfs', rootfs, '--boot', '--pid-file', pidFile,
      '--env', `ROUTER_HTTP_PORT=${r.port}`, '--env', 'MODEM_SIM=0'];
    for (const e of env) args.push('--env', e);
    args.push('--', 'sleep', '100000');
    r.child = spawn(sandbox, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    r.child.stderr.on('data', (d) => { log += d; });
    await waitFor(() => {
      if (r.child.exitCode !== null) throw new Error('router exited:\n' + log);
      return log.includes('router-sandbox: ready');
    }, 60000, 'the router to boot');
    r.pid = fs.readFileSync(pidFile, 'utf8').trim();
    r.sh('/etc/init.d/cellulard2 stop >/dev/null 2>&1; ' +
      'for i in $(seq 50); do ubus list cellular >/dev/null 2>&1 || exit 0; sleep 0.1; done; exit 1');
    if (cellular !== null) await r.startCellular(cellular);
    await waitFor(async () => {
      try { return (await fetch(r.base + '/cgi-bin/luci/')).status < 500; } catch (e) { return false; }
    }, 15000, 'the web server');
    return r;
  }

  // Runs a shell command inside the router; returns its standard output.
  sh(script, input) {
    return execFileSync(this.sandbox, ['--enter', this.pid, '--', 'sh', '-c', script],
      { encoding: 'utf8', input: input === undefined ? '' : input, stdio: ['pipe', 'pipe', 'pipe'] });
  }

  // Replaces a file inside the router in one step (null removes it).
  writeFile(file, text) {
    if (text === null)
      this.sh(`rm -f '${file}'`);
    else
      this.sh(`cat > '${file}.new' && mv -f '${file}.new' '${file}'`, text);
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

  busHas(object) {
    try { this.sh(`ubus list ${object} >/dev/null 2>&1`); return true; } catch (e) { return false; }
  }

  async stop() {
    if (this.child && this.child.exitCode === null) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      if (this.child.exitCode === null) this.child.kill('SIGKILL');
    }
    fs.rmSync(this.tmp, { recursive: true, force: true });
  }
}

// Headless Chromium with a new empty profile.
async function browser() {
  const executablePath = findOnPath('chromium');
  if (!executablePath) throw new Error('chromium not found on PATH');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'web-status-profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args, viewport: { width: 1280, height: 900 },
  });
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return context;
}

// Opens the status overview as a user would: the login page first, then
// the page it leads to. Collects the page's script errors in page.errors.
async function openOverview(context, router, { username = 'root', password = '' } = {}) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (err) => page.errors.push(String(err)));
  page.on('console', (msg) => { if (msg.type() === 'error') page.errors.push(msg.text()); });
  await page.goto(router.base + '/cgi-bin/luci/admin/status/overview');
  // The login form, unless the browser holds a session already.
  if (await page.$('input[name=luci_password]')) {
    await page.fill('input[name=luci_username]', username);
    await page.fill('input[name=luci_password]', password);
    await Promise.all([page.waitForNavigation(), page.press('input[name=luci_password]', 'Enter')]);
  }
  await page.waitForSelector('#status-10_system', { state: 'attached', timeout: 15000 });
  return page;
}

module.exports = { Router, browser, openOverview, record, reply, sleep, waitFor };
