'use strict';
// What every browser test needs of a simulated router and a browser: the
// router booted in the sandbox with its web server on a free loopback port,
// shell access into it, and headless Chromium with an empty profile of its
// own. The test suites' helpers build on this and add what only they need.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { chromium } = require('playwright-core');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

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
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function waitFor(check, timeout, what) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(100);
  }
}

class SandboxRouter {
  // Boots a router into a new instance of this class. `env`: extra
  // NAME=VALUE settings for the router's services; `tmpPrefix`: names the
  // temporary directory; `bootTimeout`: how long booting may take (ms).
  static async start({ sandbox, rootfs, env = [], tmpPrefix, bootTimeout }) {
    const r = new this();
    r.sandbox = sandbox;
    r.port = await freePort();
    r.base = `http://127.0.0.1:${r.port}`;
    r.tmp = fs.mkdtempSync(path.join(os.tmpdir(), tmpPrefix));
    const pidFile = path.join(r.tmp, 'sandbox.pid');
    const args = ['--rootfs', rootfs, '--boot', '--pid-file', pidFile,
      '--env', `ROUTER_HTTP_PORT=${r.port}`];
    for (const e of env) args.push('--env', e);
    args.push('--', 'sleep', '100000');
    r.child = spawn(sandbox, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    r.child.stderr.on('data', (d) => { log += d; });
    await waitFor(() => {
      if (r.child.exitCode !== null) throw new Error(`router exited with ${r.child.exitCode}:\n${log}`);
      return log.includes('router-sandbox: ready');
    }, bootTimeout, 'the router to boot');
    r.pid = fs.readFileSync(pidFile, 'utf8').trim();
    return r;
  }

  // Until the web server answers `/cgi-bin/luci/` with a status that
  // `accepted` takes.
  async waitForWebServer(accepted, timeout) {
    await waitFor(async () => {
      try { return accepted((await fetch(this.base + '/cgi-bin/luci/')).status); } catch (e) { return false; }
    }, timeout, 'the web server');
  }

  // Runs a shell command inside the router; returns its standard output.
  sh(script, input) {
    return execFileSync(this.sandbox, ['--enter', this.pid, '--', 'sh', '-c', script],
      { encoding: 'utf8', input: input === undefined ? '' : input, stdio: ['pipe', 'pipe', 'pipe'] });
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

// Headless Chromium with a new empty profile, removed again on close().
async function browser(profilePrefix) {
  const executablePath = findOnPath('chromium');
  if (!executablePath) throw new Error('chromium not found on PATH');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), profilePrefix));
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

module.exports = { SandboxRouter, browser, sleep, waitFor };
