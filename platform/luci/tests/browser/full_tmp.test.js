'use strict';
// The web interface on a router whose /tmp (RAM) runs full and is freed
// again: pages keep working from the sources while the caches cannot be
// written, no empty or cut cache file is left behind, and once there is
// room every page answers again with its caches rebuilt.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Router } = require(path.join(__dirname, '../../../../tests/lib/browser-router.js'));
const { formLogin } = require(path.join(__dirname, '../../../../tests/lib/luci-session.js'));

const PAGES = ['admin/status/overview', 'admin/services/auto-reboot/ping-reboot', 'admin/services/sms'];
const ROUNDS = 2;
const CACHES = '/tmp/luci-modulecache /tmp/luci-indexcache*';

describe('full /tmp', () => {
  let router, cookie;

  before(async () => {
    router = await Router.boot();
    cookie = await formLogin(router);
  });

  after(async () => {
    if (router) await router.stop();
  });

  const open = async (page) => {
    const res = await fetch(`${router.base}/cgi-bin/luci/${page}`, { headers: { cookie } });
    return { status: res.status, body: await res.text() };
  };
  // Every page, ROUNDS times; each answers in full.
  const openAll = async () => {
    for (let round = 0; round < ROUNDS; round++) {
      for (const page of PAGES) {
        const { status, body } = await open(page);
        assert.equal(status, 200, `${page}, round ${round}`);
        assert.doesNotMatch(body, /traceback/);
      }
    }
  };
  const usedKiB = () => Number(router.sh('df -k /tmp | awk \'NR == 2 { print $3 }\''));
  // Cache files that no load could use: empty ones and left-over temporary ones.
  const unusable = () => router.sh(`find ${CACHES} \\( -size 0 -o -name "*.tmp*" \\) -print 2>/dev/null; true`).trim();

  it('serves every page while the caches cannot be written', async () => {
    // What the pages write to /tmp from empty caches on (the caches, and
    // the log and sessions they add to), measured here so that the room
    // left after the fill is freed follows what the framework loads: twice
    // that, the rest of the room filled up.
    router.sh(`rm -rf ${CACHES}`);
    const start = usedKiB();
    await openAll();
    const needed = usedKiB() - start;
    assert.ok(Number(router.sh(`du -sk ${CACHES} | awk '{ s += $1 } END { print s }'`)) > 0, 'no caches were written');
    router.sh(`rm -rf ${CACHES}; ` +
      `mount -o remount,size=$(( $(df -k /tmp | awk 'NR == 2 { print $3 }') + ${2 * needed} ))k /tmp && ` +
      '{ dd if=/dev/zero of=/tmp/fill bs=4k 2>/dev/null; true; }');
    assert.match(router.sh('df -k /tmp | awk \'NR == 2 { print $4 }\''), /^0\s*$/);
    await openAll();
    assert.equal(unusable(), '');
  });

  it('answers every page again once there is room, with the caches rebuilt', async () => {
    router.sh('rm -f /tmp/fill');
    await openAll();
    assert.equal(unusable(), '');
    assert.match(router.sh('ls /tmp/luci-modulecache'), /luci\.dispatcher\.luac/);
    assert.match(router.sh('ls /tmp'), /luci-indexcache\.\w+\.json/);
  });
});
