'use strict';
// The IPsec instance list in a real browser: its full-status box, the rows
// of the instances, Add with good and refused names, the enable boxes,
// Delete, and Save & Apply through the firewall rules to the IPsec daemon.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn, submit } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));
const { LIST, open, field, NETWORK_WITH_GRE } = require('./ipsec_pages.js');

const IPSEC_RULES = ['Allow-IPsec-ESP', 'Allow-IPsec-NAT-T', 'Allow-IPsec-IKE', 'Allow-IPsec-Forward'];

// Sections of a package tagged by the IPsec pages, by type and name.
function tagged(router, pkg = 'firewall') {
  return Object.values(router.uciPackage(pkg)).filter((s) => s.vpn_type === 'IPsec')
    .map((s) => ({ type: s['.type'], name: s.name, enabled: s.enabled }));
}

describe('IPsec instance list', () => {
  let router, page, sid, close;

  before(async () => {
    ({ router, page, sid, close } = await loggedIn(LIST));
  });
  after(async () => { await close?.(); });

  const cells = (name) => page.$$eval(`tr[data-section="${name}"] td`,
    (tds) => tds.slice(0, 6).map((td) => td.textContent.trim()));
  const staged = () => router.uciPackage('ipsec', sid);

  it('is Services > IPsec and starts with the full-status box, empty while no instance runs', async () => {
    const entries = await page.$$eval('#mainmenu a', (as) => as.map((a) => [a.textContent.trim(), a.getAttribute('href')]));
    assert.ok(entries.some(([t, h]) => t === 'IPsec' && h.endsWith('/admin/services/vpn')), JSON.stringify(entries));
    await open(page, router, 'admin/services/vpn');
    const parts = await page.$$eval('.cbi-map > *', (els) => els.map((e) => e.querySelector('legend, h3')?.textContent));
    assert.deepEqual(parts.filter(Boolean), ['IPSec Status', 'IPsec Configuration']);
    // the IPsec daemon does not run: its status text is empty
    await page.waitForSelector('#ipsec_statusall > div', { state: 'attached', timeout: 20000 });
    assert.equal(await page.textContent('#ipsec_statusall'), '');
    assert.equal(await page.$('#ipsec_statusall img'), null);
  });

  it('adds an instance as four staged sections and shows its row', async () => {
    router.installPackage(sid, 'ipsec', "config ipsec\n");
    await open(page, router, LIST);
    await page.fill('input[name="ipsec.add.name"]', 'site1');
    await submit(page, 'input[name="ipsec.add"]');
    assert.deepEqual(staged(), {
      '@ipsec[0]': { '.type': 'ipsec' },
      site1: { '.type': 'remote', enabled: '0', crypto_proposal: 'site1_ph1' },
      site1_c: { '.type': 'connection', crypto_proposal: 'site1_ph2' },
      site1_ph1: { '.type': 'proposal' },
      site1_ph2: { '.type': 'proposal' },
    });
    assert.equal(router.section('ipsec', 'site1'), null, 'pending until applied');
    assert.deepEqual(await cells('site1'), ['site1', 'any', '-', '-', '-', '-']);
    assert.equal(await page.isChecked(field('site1', 'enabled')), false);
    assert.equal(await page.$('.cbi-add-error, .cbi-section-error'), null);
  });

  it('adds with Enter in the name field, deleting no row', async () => {
    router.installPackage(sid, 'ipsec', "config ipsec\n\nconfig remote 'first'\n");
    await open(page, router, LIST);
    await page.fill('input[name="ipsec.add.name"]', 'second');
    await Promise.all([page.waitForNavigation(), page.press('input[name="ipsec.add.name"]', 'Enter')]);
    assert.deepEqual(Object.keys(staged()), ['@ipsec[0]', 'first', 'second', 'second_c', 'second_ph1', 'second_ph2']);
  });

  it('creates nothing for a refused name, and says so only for one that is no section name', async () => {
    // lab_c belongs to another instance: adding lab would take it over
    router.installPackage(sid, 'ipsec', "config ipsec\n\nconfig remote 'site1'\n\nconfig remote 'lab_c'\n");
    const cases = [
      { name: 'a-b', failed: true },
      { name: 'a b', failed: true },
      { name: 'site1', failed: false },
      { name: 'lab', failed: false },
      { name: '', failed: false },
    ];
    for (const c of cases) {
      await open(page, router, LIST);
      const before = staged();
      await page.fill('input[name="ipsec.add.name"]', c.name);
      await submit(page, 'input[name="ipsec.add"]');
      assert.deepEqual(staged(), before, `"${c.name}" created nothing`);
      const message = await page.$('.cbi-add-error');
      assert.equal(message && (await message.textContent()).trim(), c.failed ? 'Failed to create new IPsec instance' : null, c.name);
      const mark = await page.$('.cbi-tblsection-create .cbi-section-error');
      assert.equal(mark && (await mark.textContent()).trim(), c.failed ? 'Invalid' : null, c.name);
    }
    // the companion name of an instance added now is refused as existing
    await page.fill('input[name="ipsec.add.name"]', 'road');
    await submit(page, 'input[name="ipsec.add"]');
    // (the submitted form also removes the unticked box's enabled "0")
    const types = () => Object.entries(staged()).map(([name, s]) => `${name} ${s['.type']}`);
    const before = types();
    await page.fill('input[name="ipsec.add.name"]', 'road_c');
    await submit(page, 'input[name="ipsec.add"]');
    assert.deepEqual(types(), before);
    assert.ok(before.includes('road_c connection'));
  });

  it('shows each instance as text, "any" without a peer and "-" without a connection', async () => {
    router.installPackage(sid, 'ipsec', `config ipsec

config remote 'full'
	option enabled '1'
	option gateway '<b>peer</b>.example.com'
	list tunnel 'full_c'

config connection 'full_c'
	option type 'tunnel'
	option keyexchange 'ikev2'
	list local_subnet '10.1.0.0/24'
	list local_subnet '10.3.0.0/24'
	list remote_subnet '10.2.0.0/24'

config remote 'bare'
`);
    await open(page, router, LIST);
    assert.deepEqual(await cells('full'),
      ['full', '<b>peer</b>.example.com', 'tunnel', 'ikev2', '10.1.0.0/24, 10.3.0.0/24', '10.2.0.0/24']);
    assert.equal(await page.$('tr[data-section="full"] b'), null, 'no markup from the package');
    assert.deepEqual(await cells('bare'), ['bare', 'any', '-', '-', '-', '-']);
    assert.equal(await page.isChecked(field('full', 'enabled')), true);
    assert.equal(await page.isChecked(field('bare', 'enabled')), false);
    const titles = await page.$$eval('tr.cbi-section-table-titles th', (ths) => ths.map((th) => th.textContent.trim()));
    assert.deepEqual(titles.slice(0, 7), ['Tunnel name', 'Remote VPN endpoint', 'Type', 'Key exchange', 'Local subnet', 'Remote subnet', '']);
  });

  it('stores a ticked box as "1" and removes the option of an unticked one', async () => {
    await open(page, router, LIST);
    await page.uncheck(field('full', 'enabled'));
    await page.check(field('bare', 'enabled'));
    await submit(page, 'input[name="cbi.save"]');
    const s = staged();
    assert.equal(s.full.enabled, undefined);
    assert.equal(s.bare.enabled, '1');
    assert.equal(router.get('ipsec.full.enabled'), '1', 'Save only stages');
  });

  it('deletes an instance with its sections and frees its GRE interface; same-named sections of other types stay', async () => {
    router.installPackage(sid, 'network', NETWORK_WITH_GRE.replace("option proto 'gre'\n", "option proto 'gre'\n\toption auto '0'\n"));
    router.installPackage(sid, 'ipsec', `config ipsec

config remote 'gre'
	option crypto_proposal 'gre_ph1'
	list transport 'gre_c'

config connection 'gre_c'
	option type 'transport'
	option bind_to 'gre1'

config proposal 'gre_ph1'

config proposal 'gre_ph2'

config remote 'odd'

config proposal 'odd_c'

config remote 'keep'
`);
    await open(page, router, LIST);
    await submit(page, 'tr[data-section="gre"] input[value="Delete"]');
    await submit(page, 'tr[data-section="odd"] input[value="Delete"]');
    assert.deepEqual(Object.keys(staged()), ['@ipsec[0]', 'odd_c', 'keep']);
    assert.equal(staged().odd_c['.type'], 'proposal');
    assert.equal(router.uciPackage('network', sid).gre1.auto, undefined);
    assert.equal(router.get('network.gre1.auto'), '0', 'pending until applied');
    assert.deepEqual(await page.$$eval('tr[data-section]', (trs) => trs.map((tr) => tr.dataset.section)), ['keep']);
  });

  it('Save & Apply with an enabled instance opens the firewall and runs the IPsec daemon on its files', async () => {
    router.installPackage(sid, 'network', NETWORK_WITH_GRE);
    router.installPackage(sid, 'ipsec', `config ipsec

config remote 'site'
	option enabled '0'
	option gateway '192.0.2.9'
	option authentication_method 'psk'
	option pre_shared_key 'Site#Key-1'
	option crypto_proposal 'site_ph1'
	list tunnel 'site_c'

config connection 'site_c'
	option type 'tunnel'
	option keyexchange 'ikev2'
	list local_subnet '10.1.0.0/24'
	list remote_subnet '10.2.0.0/24'
	option crypto_proposal 'site_ph2'

config proposal 'site_ph1'
	option encryption_algorithm 'aes256'
	option hash_algorithm 'sha256'
	option dh_group 'modp2048'

config proposal 'site_ph2'
	option encryption_algorithm 'aes128'
`);
    await open(page, router, LIST);
    await page.check(field('site', 'enabled'));
    await submit(page, 'input[name="cbi.apply"]');
    assert.equal(router.get('ipsec.site.enabled'), '1');
    assert.equal(router.changes(sid, 'ipsec'), '', 'nothing left pending');
    assert.deepEqual(tagged(router), [
      ...IPSEC_RULES.map((name) => ({ type: 'rule', name, enabled: undefined })),
      { type: 'redirect', name: 'Exclude-IPsec-from-NAT', enabled: undefined },
    ]);
    await router.waitFor(() => /conn site-site_c/.test(router.sh('cat /var/ipsec/ipsec.conf 2>/dev/null')), 20000,
      'the IPsec service to write its files');
    const conf = router.sh('cat /var/ipsec/ipsec.conf');
    assert.match(conf, /right=192\.0\.2\.9/);
    assert.match(conf, /ike=aes256-sha256-modp2048/);
    assert.match(conf, /leftsubnet=10\.1\.0\.0\/24/);
    assert.match(router.sh('cat /var/ipsec/ipsec.secrets'), /: PSK "Site#Key-1"/);
    // the daemon's full status in the page's box names the connection
    await page.waitForFunction(() => /site-site_c/.test(document.getElementById('ipsec_statusall').textContent),
      null, { timeout: 60000 });
  });

  it('Save & Apply after deleting the only enabled instance switches the rules off and stops the daemon', async () => {
    await open(page, router, LIST);
    await submit(page, 'tr[data-section="site"] input[value="Delete"]');
    await submit(page, 'input[name="cbi.apply"]');
    assert.equal(router.section('ipsec', 'site'), null);
    assert.deepEqual(tagged(router), [
      ...IPSEC_RULES.map((name) => ({ type: 'rule', name, enabled: '0' })),
      { type: 'redirect', name: 'Exclude-IPsec-from-NAT', enabled: '0' },
    ]);
    await router.waitFor(() => !/conn site/.test(router.sh('cat /var/ipsec/ipsec.conf')), 20000, 'the files rewritten');
    await router.waitFor(() => router.sh('pidof charon || true').trim() === '', 20000, 'the daemon to stop');
    await page.waitForFunction(() => document.getElementById('ipsec_statusall').textContent === '', null, { timeout: 40000 });
  });
});
