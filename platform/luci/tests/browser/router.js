'use strict';
// Browser tests of the web pages: a fresh simulated router per test file,
// headless Chromium logged in as a user would, and shell access into the
// router to look at what the pages stored.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { chromium } = require('playwright-core');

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

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function sandboxPaths() {
  const source = process.env.ROUTER_SOURCE_DIR || path.resolve(__dirname, '../../../..');
  const sandbox = process.env.ROUTER_SANDBOX || path.join(source, 'build/platform/sandbox/router-sandbox');
  const rootfs = process.env.ROUTER_ROOTFS || path.join(source, 'build/rootfs');
  return { sandbox, rootfs };
}

class Router {
  // Boots a router whose web server listens on a free loopback port.
  static async boot() {
    const { sandbox, rootfs } = sandboxPaths();
    const port = await freePort();
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'web-test-'));
    const pidFile = path.join(tmp, 'sandbox.pid');
    const child = spawn(sandbox, ['--rootfs', rootfs, '--boot',
      '--env', `ROUTER_HTTP_PORT=${port}`, '--pid-file', pidFile,
      '--', 'sleep', '100000'], { stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('router did not boot:\n' + log)), 30000);
      child.stderr.on('data', (d) => {
        log += d;
        if (log.includes('router-sandbox: ready')) {
          clearTimeout(timer);
          resolve();
        }
      });
      child.on('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`router exited with ${code}:\n${log}`));
      });
    });
    child.removeAllListeners('exit');
    const r = new Router();
    r.child = child;
    r.port = port;
    r.tmp = tmp;
    r.sandbox = sandbox;
    r.pid = fs.readFileSync(pidFile, 'utf8').trim();
    r.base = `http://127.0.0.1:${port}`;
    await r.waitFor(async () => {
      try {
        const res = await fetch(r.base + '/cgi-bin/luci/');
        return res.status === 403 || res.status === 200;
      } catch (e) {
        return false;
      }
    }, 15000, 'web server');
    return r;
  }

  // Runs a command inside the router; returns its standard output.
  sh(script) {
    return execFileSync(this.sandbox, ['--enter', this.pid, '--', 'sh', '-c', script],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  }

  uci(...args) {
    return execFileSync(this.sandbox, ['--enter', this.pid, '--', 'uci', ...args],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  }

  // The value of one option as committed, or null when unset.
  get(key) {
    try {
      return this.uci('-q', 'get', key).replace(/\n$/, '');
    } catch (e) {
      return null;
    }
  }

  // Options of one section as committed: { option: value }.
  section(pkg, name) {
    const out = {};
    let text = '';
    try { text = this.uci('-q', 'show', `${pkg}.${name}`); } catch (e) { return null; }
    for (const line of text.split('\n')) {
      const m = line.match(/^[^.]+\.[^.]+\.([^=]+)=(.*)$/);
      if (m) out[m[1]] = m[2].replace(/^'(.*)'$/, '$1');
    }
    return out;
  }

  // The session's staged view: the same section with its pending changes.
  stagedSection(sid, pkg, name) {
    const out = {};
    let text = '';
    try { text = this.uci('-q', '-P', `/var/run/rpcd/uci-${sid}`, 'show', `${pkg}.${name}`); } catch (e) { return null; }
    for (const line of text.split('\n')) {
      const m = line.match(/^[^.]+\.[^.]+\.([^=]+)=(.*)$/);
      if (m) out[m[1]] = m[2].replace(/^'(.*)'$/, '$1');
    }
    return out;
  }

  changes(sid, pkg) {
    return this.uci('-q', '-P', `/var/run/rpcd/uci-${sid}`, 'changes', pkg).trim();
  }

  // Names of the sections of one type, in file order.
  sections(pkg, type, sid) {
    const args = ['-q'];
    if (sid) args.push('-P', `/var/run/rpcd/uci-${sid}`);
    let text = '';
    try { text = this.uci(...args, "-n", "export", pkg); } catch (e) { return []; }
    const names = [];
    for (const line of text.split("\n")) {
      const m = line.match(/^config (\S+) '([^']+)'/);
      if (m && m[1] === type) names.push(m[2]);
    }
    return names;
  }

  crontab() {
    try { return this.sh('cat /etc/crontabs/root 2>/dev/null'); } catch (e) { return ''; }
  }

  async waitFor(check, timeout, what) {
    const end = Date.now() + (timeout || 10000);
    for (;;) {
      if (await check()) return;
      if (Date.now() > end) throw new Error('timed out waiting for ' + (what || 'condition'));
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  async stop() {
    if (this.child && this.child.exitCode === null) {
      const exited = new Promise((r) => this.child.once('exit', r));
      this.child.kill('SIGTERM');
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
      if (this.child.exitCode === null) this.child.kill('SIGKILL');
    }
    fs.rmSync(this.tmp, { recursive: true, force: true });
  }
}

// Headless Chromium with an empty profile of its own.
async function browser() {
  const executablePath = findOnPath('chromium');
  if (!executablePath) throw new Error('chromium not found on PATH');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'web-test-profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args, viewport: { width: 1280, height: 900 }
  });
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return context;
}

// Logs in through the login page as a person would; returns the session id.
async function login(page, router, pagePath) {
  await page.goto(router.base + '/cgi-bin/luci/' + (pagePath || ''));
  await page.fill('#luci_username', 'root');
  await page.fill('#luci_password', process.env.ROUTER_PASSWORD || '');
  await Promise.all([page.waitForNavigation(), page.click('input[type=submit][value="Login"]')]);
  const cookies = await page.context().cookies();
  const c = cookies.find((x) => x.name === 'sysauth');
  if (!c) throw new Error('no session cookie after login');
  return c.value;
}

// Presses a submit button and waits for the page that the server answers with.
async function submit(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

module.exports = { Router, browser, login, submit };
