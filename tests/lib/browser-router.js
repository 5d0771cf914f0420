'use strict';
// What every browser test needs of a simulated router: the router booted in
// the sandbox, in a network of its own, with its web server forwarded from
// a free port of the host's loopback; shell access into it; its UCI store,
// bus objects and menu files as the tests look at them; calls through the
// web server's JSON-RPC gateway; links between routers; and headless
// Chromium with an empty profile of its own. Logging a browser in is in
// luci-session.js; suites add only what is theirs alone.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');

// The web server's port inside every router.
const WEB_PORT = 8080;

// The session id of requests made without a login.
const NO_SESSION = '00000000000000000000000000000000';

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

// Until `check` (may be async) holds; throws after `timeout` ms.
async function waitFor(check, timeout = 10000, what = 'condition') {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(100);
  }
}

// The sandbox and the installed tree: from the test environment CTest sets
// up, else the source tree's build directory.
function sandboxPaths() {
  const source = process.env.ROUTER_SOURCE_DIR || path.resolve(__dirname, '../..');
  return {
    sandbox: process.env.ROUTER_SANDBOX || path.join(source, 'build/platform/sandbox/router-sandbox'),
    rootfs: process.env.ROUTER_ROOTFS || path.join(source, 'build/rootfs'),
  };
}

// Options of one section from `uci show` output: { option: value }.
function parseShow(text) {
  const out = {};
  for (const line of text.split('\n')) {
    const m = line.match(/^[^.]+\.[^.]+\.([^=]+)=(.*)$/);
    if (m) out[m[1]] = m[2].replace(/^'(.*)'$/, '$1');
  }
  return out;
}

// One value of `uci export`: between single quotes, a quote written '\''.
function unquote(text) {
  return text.replace(/^'(.*)'$/s, '$1').replace(/'\\''/g, "'");
}

// A package as `uci export` prints it: { NAME: { '.type': TYPE, OPTION:
// 'value', LIST: ['a', 'b'] } }, sections in file order, anonymous ones
// named @TYPE[N].
function parseExport(text) {
  const sections = {};
  const counts = {};
  let current = null;
  for (const line of text.split('\n')) {
    let m = line.match(/^config (\S+)(?: '([^']*)')?$/);
    if (m) {
      current = { '.type': m[1] };
      const index = counts[m[1]] = (counts[m[1]] ?? -1) + 1;
      sections[m[2] || `@${m[1]}[${index}]`] = current;
      continue;
    }
    m = line.match(/^\s+(option|list) (\S+) (.*)$/);
    if (m && current) {
      const value = unquote(m[3]);
      if (m[1] === 'list') (current[m[2]] = current[m[2]] || []).push(value);
      else current[m[2]] = value;
    }
  }
  return sections;
}

class Router {
  // Boots a router into a new instance of this class (or of a subclass).
  // `env`: extra NAME=VALUE settings for the router's services;
  // `tmpPrefix`: names the temporary directory; `bootTimeout`: how long
  // booting may take (ms); `forward`: router ports to reach from the host
  // besides the web server's (this.ports[ROUTERPORT] is the host port of
  // each); `userNamespaceOf`: a running router to share the user namespace
  // of, which linking the two needs when the tests do not run as root.
  static async start({ sandbox, rootfs, env = [], tmpPrefix = 'router-test-', bootTimeout = 60000,
    forward = [], userNamespaceOf } = {}) {
    const r = new this();
    r.sandbox = sandbox || sandboxPaths().sandbox;
    rootfs = rootfs || sandboxPaths().rootfs;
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
    // The router runs until its input ends: when this process dies, even by
    // SIGKILL, the pipe closes and the router stops with it.
    args.push('--', 'sh', '-c', 'read -r _ || true');
    r.child = spawn(r.sandbox, args, { stdio: ['pipe', 'ignore', 'pipe'] });
    let log = '';
    r.child.stderr.on('data', (d) => { log += d; });
    try {
      await waitFor(() => {
        if (r.child.exitCode !== null) throw new Error(`router exited with ${r.child.exitCode}:\n${log}`);
        return log.includes('router-sandbox: ready');
      }, bootTimeout, 'the router to boot');
    } catch (e) {
      await r.stop();
      throw e;
    }
    r.pid = fs.readFileSync(pidFile, 'utf8').trim();
    return r;
  }

  // A router as the web tests want it: booted, and its web server answering
  // the framework's entry page. Takes the options of start().
  static async boot(options = {}) {
    const r = await this.start({ tmpPrefix: 'web-test-', ...options });
    try {
      await r.waitForWebServer((status) => status === 403 || status === 200, 15000);
    } catch (e) {
      await r.stop();
      throw e;
    }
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

  // Runs a shell command inside the router; returns its standard output
  // and throws when it fails. It blocks this process, whose own timeouts cannot fire meanwhile, so it
  // is bounded itself: a command still running after `timeout` ms is killed
  // and reported.
  sh(script, input, { timeout = 60000 } = {}) {
    try {
      return execFileSync(this.sandbox, ['--enter', this.pid, '--', 'sh', '-c', script],
        { encoding: 'utf8', input: input === undefined ? '' : input, stdio: ['pipe', 'pipe', 'pipe'], timeout });
    } catch (e) {
      if (e.code === 'ETIMEDOUT') throw new Error(`still running after ${timeout} ms in router ${this.pid}: ${script}`);
      throw e;
    }
  }

  waitFor(check, timeout, what) {
    return waitFor(check, timeout, what);
  }

  // Files --------------------------------------------------------------

  // Replaces a file inside the router in one step (null removes it).
  writeFile(file, text) {
    if (text === null)
      this.sh(`rm -f '${file}'`);
    else
      this.sh(`cat > '${file}.new' && mv -f '${file}.new' '${file}'`, text);
  }

  crontab() {
    try { return this.sh('cat /etc/crontabs/root 2>/dev/null'); } catch (e) { return ''; }
  }

  // Adds a menu description file (NAME.json) to the router; the framework
  // picks it up at the next request.
  addMenu(name, tree) {
    this.sh(`cat > /usr/share/luci/menu.d/${name}.json`, JSON.stringify(tree, null, 1));
  }

  removeMenu(name) {
    this.sh(`rm -f /usr/share/luci/menu.d/${name}.json`);
  }

  // UCI store ----------------------------------------------------------

  uci(...args) {
    return execFileSync(this.sandbox, ['--enter', this.pid, '--', 'uci', ...args],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: 60000 });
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
    try { return parseShow(this.uci('-q', 'show', `${pkg}.${name}`)); } catch (e) { return null; }
  }

  // The session's staged view: the same section with its pending changes.
  stagedSection(sid, pkg, name) {
    try {
      return parseShow(this.uci('-q', '-P', `/var/run/rpcd/uci-${sid}`, 'show', `${pkg}.${name}`));
    } catch (e) {
      return null;
    }
  }

  changes(sid, pkg) {
    return this.uci('-q', '-P', `/var/run/rpcd/uci-${sid}`, 'changes', pkg).trim();
  }

  // A whole package, committed or with the changes session `sid` staged
  // (see parseExport for its shape).
  uciPackage(pkg, sid) {
    const args = sid ? `-P /var/run/rpcd/uci-${sid} ` : '';
    return parseExport(this.sh(`uci -q ${args}export ${pkg} || true`));
  }

  // Replaces the committed package PKG and drops what session `sid` staged
  // for it, so that a case starts from that text alone.
  installPackage(sid, pkg, text) {
    this.sh(`cat >/etc/config/${pkg} && rm -f /var/run/rpcd/uci-${sid}/${pkg}`, text);
  }

  // Names of the sections of one type, in file order; with `sid`, as that
  // session sees them.
  sections(pkg, type, sid) {
    const args = ['-q'];
    if (sid) args.push('-P', `/var/run/rpcd/uci-${sid}`);
    let text = '';
    try { text = this.uci(...args, '-n', 'export', pkg); } catch (e) { return []; }
    const names = [];
    for (const line of text.split('\n')) {
      const m = line.match(/^config (\S+) '([^']+)'/);
      if (m && m[1] === type) names.push(m[2]);
    }
    return names;
  }

  // Bus and gateway ----------------------------------------------------

  // Whether some program provides `object` on the router's bus.
  busHas(object) {
    try { this.sh(`ubus list '${object}' >/dev/null 2>&1`); return true; } catch (e) { return false; }
  }

  // Network interfaces and ports ---------------------------------------

  // The processes that have the file at `file` open (reached through its
  // links, as a serial port's name leads to its terminal): [{ pid, name }].
  usersOf(file) {
    const out = this.sh(`t=$(readlink -f '${file}') && find /proc/[0-9]*/fd -maxdepth 1 -lname "$t" 2>/dev/null | ` +
      "sed -n 's|^/proc/\\([0-9]*\\)/fd/.*|\\1|p' | sort -u | " +
      'while read -r p; do echo "$p $(cat /proc/$p/comm 2>/dev/null)"; done');
    return out.split('\n').filter(Boolean).map((line) => {
      const [pid, ...name] = line.split(' ');
      return { pid: Number(pid), name: name.join(' ') };
    });
  }

  // Takes interface `name` down (ifdown) and waits until the network manager
  // reports it neither up nor pending and no process has one of `ports`
  // open but those whose command name is in `keep`: the programs of its
  // protocol may run on for seconds after the bus call.
  async ifdown(name, { ports = [], keep = [], timeout = 30000 } = {}) {
    this.sh(`ifdown '${name}'`);
    let left = '';
    await waitFor(() => {
      const status = JSON.parse(this.sh(`ubus call 'network.interface.${name}' status`));
      if (status.up !== false || status.pending !== false) {
        left = `${name} is not down`;
        return false;
      }
      for (const port of ports) {
        const user = this.usersOf(port).find((u) => !keep.includes(u.name));
        if (user) {
          left = `${user.name} (${user.pid}) has ${port} open`;
          return false;
        }
      }
      return true;
    }, timeout, `${name} to go down`).catch((e) => { throw new Error(`${e.message}: ${left}`); });
  }

  // Adds logins to the RPC server, each { username, read: [GROUP...],
  // write: [GROUP...] } with root's password, and restarts it so that it
  // takes them (which ends every session); returns once it serves again.
  addLogins(logins) {
    let script = '';
    for (const { username, read = [], write = [] } of logins) {
      script += `s=$(uci add rpcd login) && uci set rpcd.$s.username=${username} && ` +
        "uci set rpcd.$s.password='$p$root' && ";
      for (const group of read) script += `uci add_list rpcd.$s.read=${group} && `;
      for (const group of write) script += `uci add_list rpcd.$s.write=${group} && `;
    }
    this.sh(script + 'uci commit rpcd && /etc/init.d/rpcd restart >/dev/null 2>&1; ' +
      'for i in $(seq 100); do ubus list session >/dev/null 2>&1 && exit 0; sleep 0.1; done; exit 1');
  }

  // Posts a JSON-RPC request (an object, or text sent as it is) to the web
  // server's /ubus gateway; resolves to the parsed response.
  async rpc(body) {
    const res = await fetch(`${this.base}/ubus`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: typeof body === 'string' ? body : JSON.stringify(body),
    });
    return res.json();
  }

  // Until the gateway lists `object` among the objects on the bus.
  async waitForGatewayObject(object, timeout = 30000) {
    await waitFor(async () => {
      try {
        const res = await this.rpc({ jsonrpc: '2.0', id: 0, method: 'list' });
        return Array.isArray(res.result) && res.result.includes(object);
      } catch (e) {
        return false;  // not listening yet
      }
    }, timeout, `${object} on the gateway`);
  }

  // The JSON-RPC response of calling OBJECT.METHOD in session `sid`.
  call(sid, object, method, args = {}) {
    return this.rpc({ jsonrpc: '2.0', id: 1, method: 'call', params: [sid, object, method, args] });
  }

  // Logs in through the gateway (`session` `login`); resolves to the new
  // session id, or throws with the failed response in `response`.
  async rpcLogin(username, password, extra = {}) {
    const res = await this.call(NO_SESSION, 'session', 'login', { username, password, ...extra });
    if (res.result && res.result[0] === 0) return res.result[1].ubus_rpc_session;
    throw Object.assign(new Error(`login of ${username} failed: ${JSON.stringify(res)}`), { response: res });
  }

  async stop() {
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.child.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
    }
    if (this.tmp) fs.rmSync(this.tmp, { recursive: true, force: true });
  }
}

// Headless Chromium with a new empty profile, removed again on close().
async function browser(profilePrefix = 'browser-test-profile-') {
  const { chromium } = require('playwright-core');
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

module.exports = { Router, browser, sleep, waitFor, freePort, NO_SESSION, WEB_PORT };
