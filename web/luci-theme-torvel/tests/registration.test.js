'use strict';
// The theme's first-boot script: after a boot Torvel is the active design
// and frames every page; run again, it keeps a design chosen since.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Router } = require(path.join(__dirname, '../../../tests/lib/browser-router.js'));
const { rawPage } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

const SCRIPTS = ['30_luci-theme-bootstrap', '30_luci-theme-torvel'];

describe('theme registration', () => {
  let router;

  before(async () => { router = await Router.boot(); });
  after(async () => { if (router) await router.stop(); });

  it('makes Torvel the design after boot, with Bootstrap registered beside it', async () => {
    assert.equal(router.get('luci.main.mediaurlbase'), '/luci-static/torvel');
    assert.equal(router.get('luci.themes.Bootstrap'), '/luci-static/bootstrap');
    assert.equal(router.get('luci.themes.Torvel'), '/luci-static/torvel');
    assert.equal(router.uci('changes', 'luci').trim(), '', 'committed, nothing left staged');
    // both scripts succeeded, so the boot removed them
    assert.equal(router.sh('ls /etc/uci-defaults').split('\n').filter((n) => SCRIPTS.includes(n)).length, 0);
    // the platform's script sorts first and so runs first
    assert.deepEqual(SCRIPTS.slice().sort(), SCRIPTS);
  });

  it('frames the login page with Torvel', async () => {
    const page = await rawPage(router, 'admin/status/overview');
    assert.equal(page.status, 403);
    assert.match(page.body, /<link rel="stylesheet" href="\/luci-static\/torvel\/cascade\.css\?v=/);
    assert.doesNotMatch(page.body, /luci-static\/bootstrap/);
  });

  // Runs both scripts as the boot does (name order, in their directory) on
  // the `luci` settings that `state` sets up; returns the settings after.
  function runScripts(state, env = '') {
    const rootfs = process.env.ROUTER_ROOTFS;
    router.sh('rm -rf /tmp/defaults && mkdir /tmp/defaults');
    for (const name of SCRIPTS)
      router.sh(`cat > /tmp/defaults/${name}`, fs.readFileSync(path.join(rootfs, 'etc/uci-defaults', name), 'utf8'));
    router.sh("uci -q delete luci.themes.Bootstrap; uci -q delete luci.themes.Torvel; " +
      `uci set luci.main.mediaurlbase=${state.media}; ` +
      (state.bootstrap ? 'uci set luci.themes.Bootstrap=/luci-static/bootstrap; ' : '') +
      (state.torvel ? 'uci set luci.themes.Torvel=/luci-static/torvel; ' : '') + 'uci commit luci');
    const status = router.sh(`cd /tmp/defaults && for s in ${SCRIPTS.join(' ')}; do ` +
      `(${env} sh -c '. /lib/functions.sh; . "./$1"' sh "$s"); printf '%s ' $?; done`);
    return {
      status: status.trim(),
      media: router.get('luci.main.mediaurlbase'),
      bootstrap: router.get('luci.themes.Bootstrap'),
      torvel: router.get('luci.themes.Torvel'),
      staged: router.uci('changes', 'luci').trim(),
    };
  }

  const B = '/luci-static/bootstrap', T = '/luci-static/torvel', O = '/luci-static/other';
  const cases = [
    { name: 'shipped settings', state: { media: B }, want: { media: T, bootstrap: B, torvel: T } },
    { name: 'only Bootstrap registered', state: { media: B, bootstrap: true }, want: { media: T, bootstrap: B, torvel: T } },
    { name: 'only Torvel registered, another design chosen', state: { media: O, torvel: true },
      want: { media: B, bootstrap: B, torvel: T } },
    { name: 'both registered, another design chosen', state: { media: O, bootstrap: true, torvel: true },
      want: { media: O, bootstrap: B, torvel: T } },
    { name: 'both registered, Bootstrap chosen', state: { media: B, bootstrap: true, torvel: true },
      want: { media: B, bootstrap: B, torvel: T } },
    { name: 'package upgrade', state: { media: O }, env: 'PKG_UPGRADE=1',
      want: { media: O, bootstrap: null, torvel: null } },
  ];
  for (const c of cases) {
    it(`leaves the expected design: ${c.name}`, () => {
      const got = runScripts(c.state, c.env);
      assert.deepEqual(got, { status: '0 0', staged: '', ...c.want });
    });
  }
});
