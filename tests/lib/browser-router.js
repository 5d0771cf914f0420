'use strict';
// What every browser test needs of a simulated router and a browser: the
// router booted in the sandbox, in a network of its own, with its web
// server forwarded from a free port of the host's loopback, shell access
// into it, links between routers, and headless Chromium with an empty
// profile of its own. The test suites' helpers build on this and add what
// only they need.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { chromium } = require('playwright-core');

// The web server's port inside every router.
const WEB_PORT = 8080;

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
  // temporary directory; `bootTimeout`: how long booting may take (ms);
  // `forward`: router ports to reach from the host besides the web server's
  // (this.ports[ROUTERPORT] is the host port of each); `userNamespaceOf`: a
  // running router to share the user namespace of, which linking the two
  // needs when the tests do not run as root.
  static async start({ sandbox, rootfs, env = [], tmpPrefix, bootTimeout, forward = [], userNamespaceOf }) {
    const r = new this();
    r.sandbox = sandbox;
    r.ports = {};
    for (const routerPort of [WEB_PORT, ...forward]) {
      let port;
      do port = await freePort(); while (Object.values(r.ports).includes(port));
      r.ports[routerPort] = port;
    }
    r.port = r.ports[WEB_PORT];
    r.base = `http://127.0.0.1:${r.port}`;
    r.tmp = fs.mkdtempSync(path.join(os.tmpdir(), tmpPrefix));
    const pidFile = path.join(r.tmp, 'sandbox.pid');
    const args = ['--rootfs', rootfs, '--boot', '--pid-file', pidFile];
    for (const [routerPort, hostPort] of Object.entries(r.ports)) args.push('--forward', `${hostPort}:${routerPort}`);
    if (userNamespaceOf) args.push('--user-ns-of', userNamespaceOf.pid);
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

  // Joins this router and `other` by a virtual Ethernet link: an interface
  // in each (`name`, and `otherName` in the other router, default the same),
  // with the addresses given as ADDRESS/PREFIX. It goes when either stops.
  link(other, { name, address, otherName = name, otherAddress }) {
    execFileSync(this.sandbox, ['--link', `${this.pid}:${name}:${address}`, `${other.pid}:${otherName}:${otherAddress}`],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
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
