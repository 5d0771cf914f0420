'use strict';
// Browser tests of the web pages: a fresh simulated router per test file,
// headless Chromium logged in as a user would, and shell access into the
// router to look at what the pages stored.
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const shared = require('../../../../tests/lib/browser-router.js');

function sandboxPaths() {
  const source = process.env.ROUTER_SOURCE_DIR || path.resolve(__dirname, '../../../..');
  const sandbox = process.env.ROUTER_SANDBOX || path.join(source, 'build/platform/sandbox/router-sandbox');
  const rootfs = process.env.ROUTER_ROOTFS || path.join(source, 'build/rootfs');
  return { sandbox, rootfs };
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

class Router extends shared.SandboxRouter {
  // Boots a router whose web server listens on a free loopback port; `env`:
  // extra NAME=VALUE settings for its services (ROUTER_PASSWORD=...).
  static async boot({ env = [] } = {}) {
    const r = await Router.start({ ...sandboxPaths(), env, tmpPrefix: 'web-test-', bootTimeout: 30000 });
    await r.waitForWebServer((status) => status === 403 || status === 200, 15000);
    return r;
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

  waitFor(check, timeout, what) {
    return shared.waitFor(check, timeout || 10000, what || 'condition');
  }
}

// Headless Chromium with an empty profile of its own.
function browser() {
  return shared.browser('web-test-profile-');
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
