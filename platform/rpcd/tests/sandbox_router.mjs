// The RPC server's gateway tests on the shared test router
// (tests/lib/browser-router.js): shell text run in the router before the
// tests start, and the RPC server's plug-ins replaced.
import { Router, NO_SESSION } from '../../../tests/lib/browser-router.js';

export { NO_SESSION };

// Boots the router, runs the shell text `setup` inside it, and resolves
// once the gateway lists the `session` object. `env` holds extra
// NAME=VALUE settings.
export async function startRouter({ env = [], setup = '' } = {}) {
  const router = await Router.start({ env, tmpPrefix: 'rpcd-gateway-' });
  try {
    if (setup) router.sh(setup);
    await router.waitForGatewayObject('session', 60000);
  } catch (e) {
    await router.stop();
    throw e;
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
