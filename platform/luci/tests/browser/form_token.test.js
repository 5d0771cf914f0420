'use strict';
// A Save & Apply forged by another site, against a form behind a combined
// entry (the scheduled-reboot instance form): with the session cookie but
// without the form token it is refused and nothing is staged, committed or
// scheduled; a browser sends the cookie to no other site's form at all.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn } = require(path.join(__dirname, '../../../../tests/lib/luci-session.js'));

const FORM = 'admin/services/auto-reboot/periodic-reboot/r1';

describe('form token', () => {
  let router, page, sid, close, fields;

  before(async () => {
    ({ router, page, sid, close } = await loggedIn());
    router.sh(`uci batch <<'EOF'
set periodic_reboot.r1=reboot_instance
set periodic_reboot.r1.enable=0
set periodic_reboot.r1.action=1
set periodic_reboot.r1.days=mon
set periodic_reboot.r1.hour=12
set periodic_reboot.r1.minute=00
commit periodic_reboot
EOF`);
    await page.goto(`${router.base}/cgi-bin/luci/${FORM}`);
    // What the form sends for Save & Apply with the instance enabled.
    await page.check('[id="cbid.periodic_reboot.r1.enable"]');
    fields = await page.$eval('form[name="cbi"]', (form) => [...new FormData(form).entries()]);
    fields.push(['cbi.apply', 'Save & Apply']);
  });

  after(async () => { await close?.(); });

  // Posts the form's fields with the session cookie, as a page of another
  // site would make a browser send them, with the given token or none.
  function post(token) {
    const body = new URLSearchParams(fields.filter(([k]) => k !== 'token'));
    if (token !== undefined) body.set('token', token);
    return fetch(`${router.base}/cgi-bin/luci/${FORM}`, {
      method: 'POST', body, redirect: 'manual',
      headers: { cookie: `sysauth=${sid}`, origin: 'http://attacker.example' },
    });
  }

  const unchanged = () => {
    assert.equal(router.get('periodic_reboot.r1.enable'), '0');
    assert.equal(router.changes(sid, 'periodic_reboot'), '');
    assert.doesNotMatch(router.crontab(), /\/sbin\/reboot/);
  };

  for (const [what, token] of [['without a token', undefined], ['with a made-up token', 'f00d'.repeat(8)]]) {
    it(`refuses Save & Apply ${what}`, async () => {
      const res = await post(token);
      assert.equal(res.status, 403);
      assert.equal(await res.text(), 'Invalid token');
      unchanged();
    });
  }

  it('sends the session cookie to no other site and keeps it from scripts', async () => {
    const formUrl = `${router.base}/cgi-bin/luci/${FORM}`;
    await page.route('http://attacker.example/**', (route) => route.fulfill({
      contentType: 'text/html',
      body: `<form method="post" action="${formUrl}">` +
        fields.filter(([k]) => k !== 'token').map(([k, v]) =>
          `<input type="hidden" name="${k}" value="${v}">`).join('') +
        '</form><script>document.forms[0].submit()</script>',
    }));
    await Promise.all([page.waitForURL(formUrl), page.goto('http://attacker.example/')]);
    assert.ok(await page.$('#luci_username'), 'the router asks for a login');
    unchanged();
    await page.goto(formUrl);
    assert.equal(await page.evaluate(() => document.cookie.includes('sysauth')), false);
  });

  it('applies the same form with the session\'s token', async () => {
    const token = fields.find(([k]) => k === 'token')[1];
    const res = await post(token);
    assert.equal(res.status, 302);
    assert.equal(router.get('periodic_reboot.r1.enable'), '1');
    await router.waitFor(() => /\/sbin\/reboot/.test(router.crontab()), 10000, 'the crontab line');
  });
});
