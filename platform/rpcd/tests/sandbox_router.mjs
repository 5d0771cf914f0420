// A freshly booted simulated router for gateway tests: its web server
// forwarded from a free port of the host's loopback, JSON-RPC helpers, and
// commands run inside it.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const NO_SESSION = '00000000000000000000000000000000';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Boots the router, runs the shell text `setup` inside it, and resolves
// once the web server answers. `env` holds extra NAME=VALUE settings.
export async function startRouter({ env = [], setup = '' } = {}) {
  const sandbox = process.env.ROUTER_SANDBOX;
  const rootfs = process.env.ROUTER_ROOTFS;
  const port = await freePort();
  const dir = mkdtempSync(join(tmpdir(), 'rpcd-gateway-'));
  const pidFile = join(dir, 'pid');
  const args = ['--rootfs', rootfs, '--boot', '--pid-file', pidFile, '--forward', `${port}:8080`];
  for (const e of env) args.push('--env', e);
  args.push('--', 'sh', '-c', `${setup}\necho ROUTER-SETUP-DONE\nexec sleep 100000`);
  const child = spawn(sandbox, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.once('exit', resolve));

  const router = {
    port,
    url: `http://127.0.0.1:${port}`,
    output: () => output,

    async rpc(body) {
      const res = await fetch(`${router.url}/ubus`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: typeof body === 'string' ? body : JSON.stringify(body),
      });
      return res.json();
    },

    // The JSON-RPC response of one call.
    call(sid, object, method, args = {}) {
      return router.rpc({ jsonrpc: '2.0', id: 1, method: 'call', params: [sid, object, method, args] });
    },

    // The session id of a login, or the failed response.
    async login(username, password, extra = {}) {
      const res = await router.call(NO_SESSION, 'session', 'login', { username, password, ...extra });
      if (res.result && res.result[0] === 0) return res.result[1].ubus_rpc_session;
      throw Object.assign(new Error(`login of ${username} failed: ${JSON.stringify(res)}`), { response: res });
    },

    // Standard output of a shell command run inside the router.
    async enter(command) {
      const pid = readFileSync(pidFile, 'utf8').trim();
      const { stdout } = await run(sandbox, ['--enter', pid, '--', 'sh', '-c', command]);
      return stdout;
    },

    async stop() {
      child.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      rmSync(dir, { recursive: true, force: true });
    },
  };

  const deadline = Date.now() + 60000;
  while (!output.includes('ROUTER-SETUP-DONE')) {
    if (child.exitCode !== null || Date.now() > deadline) {
      await router.stop();
      throw new Error(`router did not come up:\n${output}`);
    }
    await sleep(50);
  }
  while (true) {
    try {
      const res = await router.rpc({ jsonrpc: '2.0', id: 0, method: 'list' });
      if (Array.isArray(res.result) && res.result.includes('session')) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      await router.stop();
      throw new Error(`web server did not answer:\n${output}`);
    }
    await sleep(50);
  }
  return router;
}

// Shell text that replaces the plug-ins named in `plugins` ({name: script})
// and restarts the RPC server so it serves them.
export function withPlugins(plugins) {
  let text = 'mkdir -p /usr/libexec/rpcd\n';
  for (const [name, script] of Object.entries(plugins)) {
    text += `cat > /usr/libexec/rpcd/${name} <<'PLUGIN_EOF'\n${script}\nPLUGIN_EOF\nchmod 755 /usr/libexec/rpcd/${name}\n`;
  }
  text += '/etc/init.d/rpcd restart\n';
  const names = Object.keys(plugins).join(' ');
  text += `for i in $(seq 100); do ok=1; for o in session ${names}; do ubus list "$o" >/dev/null 2>&1 || ok=; done; [ -n "$ok" ] && break; sleep 0.1; done\n`;
  return text;
}
