'use strict';
// The IPsec instance form in a real browser: its blocks, tabs and fields,
// what the first save stores, the checks made on submission, fields hidden
// by others, the storing rules (connection lists, GRE binding, passthrough,
// redirected proposal fields), file fields, and Save & Apply down to the
// IPsec daemon's files.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn, submit } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));
const {
  LIST, open, field, fieldRow, NETWORK_WITH_GRE,
} = require('./ipsec_pages.js');

const FORM = `${LIST}/site`;

// An instance with a value in every field that other fields can hide.
const FULL = `config ipsec

config remote 'site'
	option enabled '1'
	option authentication_method 'psk'
	option pre_shared_key 'Old-Key'
	option crypto_proposal 'site_ph1'
	list tunnel 'site_c'

config connection 'site_c'
	option type 'tunnel'
	option keyexchange 'ikev1'
	option aggressive 'yes'
	option _dpd '1'
	option dpdaction 'restart'
	option dpddelay '10s'
	list local_subnet '10.1.0.0/24'
	list remote_subnet '10.2.0.0/24'
	option defaultroute '0'
	option local_sourceip '%config'
	option remote_sourceip '10.0.2.1'
	list rightdns '9.9.9.9'
	option passthrough 'lan'
	option crypto_proposal 'site_ph2'

config proposal 'site_ph1'

config proposal 'site_ph2'
`;

describe('IPsec instance form', () => {
  let router, page, sid, close;

  before(async () => {
    ({ router, page, sid, close } = await loggedIn(LIST));
    router.installPackage(sid, 'network', NETWORK_WITH_GRE);
    router.sh('reload_config');
    await open(page, router, LIST);
    await page.fill('input[name="ipsec.add.name"]', 'site');
    await submit(page, 'input[name="ipsec.add"]');
  });
  after(async () => { await close?.(); });

  const staged = () => router.uciPackage('ipsec', sid);
  const form = () => open(page, router, FORM);
  const save = () => submit(page, 'input[name="cbi.save"]');
  // Shows the tab that holds the field of OPTION in SECTION.
  const showTab = async (section, option) => {
    const tab = await page.$eval(fieldRow(section, option), (row) => row.closest('[data-tab]').dataset.tab);
    await page.click(`[id="tab.ipsec.${section}.${tab}"] a`);
  };
  const shown = async (section, option) => (await page.$(fieldRow(section, option))) !== null;
  const choices = (section, option) => page.$$eval(`${field(section, option)} option`,
    (os) => os.map((o) => [o.value, o.textContent.trim()]));

  it('opens from Edit with three blocks of two tabs, each field in its tab, and leads back to the list', async () => {
    await page.click('tr[data-section="site"] input[value="Edit"]');
    await page.waitForURL(`**/${FORM}`);
    const blocks = await page.$$eval('.cbi-map > fieldset.cbi-section', (fs) => fs.map((f) => ({
      legend: f.querySelector('legend').textContent,
      tabs: Array.from(f.querySelectorAll('.cbi-tabmenu a'), (a) => a.textContent),
      fields: Array.from(f.querySelectorAll('.cbi-tabcontainer'), (panel) =>
        Array.from(panel.querySelectorAll('.cbi-value-title'), (l) => l.textContent)),
    })));
    // as a new instance shows it: pre-shared key, tunnel, IKEv1, no DPD
    assert.deepEqual(blocks, [
      { legend: 'IPsec instance: site', tabs: ['General Settings', 'Advanced Settings'], fields: [
        ['Enable', 'Remote endpoint', 'Authentication method', 'Pre shared key', 'Local identifier', 'Remote identifier'],
        []] },
      { legend: 'Connection settings', tabs: ['General Settings', 'Advanced Settings'], fields: [
        ['Mode', 'Type', 'Local subnet', 'Remote subnet', 'Key exchange', 'Default route'],
        ['Aggressive', 'Force encapsulation', 'Local firewall', 'Remote firewall', 'Inactivity', 'Dead peer detection',
          'Remote source IP', 'Local source IP', 'Remote DNS', 'Locally allowed protocols', 'Remotely allowed protocols',
          'Custom option', 'Passthrough']] },
      { legend: 'Proposal settings', tabs: ['Phase 1', 'Phase 2'], fields: [
        ['Encryption algorithm', 'Authentication', 'DH group', 'Force crypto proposal', 'IKE lifetime'],
        ['Encryption algorithm', 'Hash algorithm', 'PFS group', 'Force crypto proposal', 'Lifetime']] },
    ]);
    // descriptions are HTML: the marked line breaks are breaks
    const breaks = (section, option) => page.$eval(`${fieldRow(section, option)} .cbi-value-description`,
      (d) => d.querySelectorAll('br').length);
    assert.equal(await breaks('site_c', 'type'), 2);
    assert.equal(await breaks('site_c', 'keyexchange'), 2);
    assert.equal(await page.getAttribute(field('site', 'pre_shared_key'), 'type'), 'password');
    assert.deepEqual((await choices('site_ph1', 'encryption_algorithm')).map(([v]) => v), ['3des', 'aes128', 'aes192',
      'aes256', 'aes128gcm8', 'aes192gcm8', 'aes256gcm8', 'aes128gcm12', 'aes192gcm12', 'aes256gcm12', 'aes128gcm16',
      'aes192gcm16', 'aes256gcm16']);
    const groups = ['modp768', 'modp1024', 'modp1536', 'modp2048', 'modp3072', 'modp4096', 'ecp192', 'ecp224', 'ecp256',
      'ecp384', 'ecp521'];
    assert.deepEqual((await choices('site_ph1', 'dh_group')).map(([v]) => v), groups);
    assert.deepEqual((await choices('site_ph1', 'dh_group2')).map(([v]) => v), [...groups, 'no_pfs']);
    await submit(page, 'input[value="Back to Overview"]');
    assert.match(page.url(), new RegExp(`/${LIST}$`));
  });

  it('stores on its first save what it shows: the defaults, both states of the checkboxes, the connection list', async () => {
    await form();
    await save();
    assert.deepEqual(staged(), {
      '@ipsec[0]': { '.type': 'ipsec' },
      site: { '.type': 'remote', enabled: '0', crypto_proposal: 'site_ph1', authentication_method: 'psk',
        force_crypto_proposal: '0', tunnel: ['site_c'] },
      site_c: { '.type': 'connection', crypto_proposal: 'site_ph2', mode: 'start', type: 'tunnel', keyexchange: 'ikev1',
        defaultroute: '0', forceencaps: 'no', local_firewall: 'yes', remote_firewall: 'no', force_crypto_proposal: '0' },
      site_ph1: { '.type': 'proposal', encryption_algorithm: 'aes128', hash_algorithm: 'sha1', dh_group: 'modp1536' },
      site_ph2: { '.type': 'proposal', encryption_algorithm: 'aes128', hash_algorithm: 'sha1', dh_group: 'modp1536' },
    });
  });

  it('checks the router\'s own validators only on submission, and then stores nothing of the form', async () => {
    const cases = [
      ['site', 'pre_shared_key', 'two words'],
      ['site', 'pre_shared_key', 'quote"d'],
      ['site_c', 'local_sourceip', '%any'],
      ['site_c', 'remote_sourceip', '10.0.0.256'],
      ['site_c', 'leftprotoport', '1000-2000'],
      ['site_c', 'custom', 'reqid = 1'],
      ['site_c', 'remote_subnet', '10.0.0.0/24,10.0.1.0/24'],
      ['site_ph1', 'ikelifetime', '12345678'],
      ['site_ph1', 'lifetime', '1H'],
    ];
    for (const [section, option, value] of cases) {
      await form();
      const before = staged();
      await showTab(section, option);
      const input = `${fieldRow(section, option)} input[name="cbid.ipsec.${section}.${option}"]`;
      await page.fill(input, value);
      await page.fill(field('site', 'local_identifier'), 'changed');
      assert.equal(await page.$eval(input, (i) => i.classList.contains('cbi-input-invalid')), false,
        `${option}: not checked in the browser`);
      await save();
      assert.deepEqual(staged(), before, `${option} "${value}": nothing stored`);
      assert.match(await page.textContent('.cbi-form-error'), /One or more fields contain invalid values!/);
      assert.equal((await page.textContent(`${fieldRow(section, option)} .cbi-value-error-text`)).trim(), 'Invalid value');
      assert.equal(await page.$eval(fieldRow(section, option), (row) => row.closest('[data-tab]').dataset.tabActive), 'true',
        `${option}: its tab is shown`);
    }
  });

  it('stores values that the validators accept', async () => {
    await form();
    const values = [
      ['site', 'pre_shared_key', 'Aa1!@#$%&*+/=?^_`{|}~.-'],
      ['site_c', 'local_sourceip', '%config'],
      ['site_c', 'remote_sourceip', '10.0.2.0/24'],
      ['site_c', 'leftprotoport', '17/%any'],
      ['site_c', 'rightprotoport', 'udp/l2f'],
      ['site_c', 'custom', 'reqid=1'],
      ['site_c', 'remote_subnet', '10.2.0.0/24 10.4.0.0/24'],
      ['site_c', 'rightdns', '9.9.9.9'],
      ['site_c', 'inactivity', '300'],
      ['site_ph1', 'ikelifetime', '8h'],
      ['site_ph1', 'lifetime', '1234567'],
    ];
    for (const [section, option, value] of values) {
      await showTab(section, option);
      await page.fill(`${fieldRow(section, option)} input[name="cbid.ipsec.${section}.${option}"]`, value);
    }
    await save();
    const s = staged();
    assert.equal(s.site.pre_shared_key, 'Aa1!@#$%&*+/=?^_`{|}~.-');
    assert.deepEqual([s.site_c.local_sourceip, s.site_c.remote_sourceip, s.site_c.leftprotoport, s.site_c.rightprotoport],
      ['%config', '10.0.2.0/24', '17/%any', 'udp/l2f']);
    assert.deepEqual([s.site_c.custom, s.site_c.remote_subnet, s.site_c.rightdns, s.site_c.inactivity],
      [['reqid=1'], ['10.2.0.0/24 10.4.0.0/24'], ['9.9.9.9'], '300']);
    // the lifetimes belong to the connection, not to the proposal
    assert.deepEqual([s.site_c.ikelifetime, s.site_c.lifetime, s.site_ph1.ikelifetime], ['8h', '1234567', undefined]);
  });

  it('hides the fields that others rule out, and saving removes their options', async () => {
    const cases = [
      { change: async () => page.selectOption(field('site', 'authentication_method'), 'x509'),
        hidden: [['site', 'pre_shared_key']], shownNow: [['site', 'key'], ['site', 'cacert']] },
      { change: async () => page.check(field('site_c', 'defaultroute')),
        hidden: [['site_c', 'local_subnet'], ['site_c', 'remote_subnet'], ['site_c', 'passthrough']] },
      { change: async () => page.selectOption(field('site_c', 'keyexchange'), 'ikev2'),
        hidden: [['site_c', 'aggressive']] },
      { change: async () => { await page.click('[id="tab.ipsec.site_c.advanced"] a'); await page.uncheck(field('site_c', '_dpd')); },
        hidden: [['site_c', 'dpdaction'], ['site_c', 'dpddelay']] },
      { change: async () => page.selectOption(field('site_c', 'type'), 'transport'),
        hidden: [['site_c', 'local_subnet'], ['site_c', 'remote_subnet'], ['site_c', 'defaultroute'],
          ['site_c', 'local_sourceip'], ['site_c', 'remote_sourceip'], ['site_c', 'rightdns'], ['site_c', 'passthrough']],
        shownNow: [['site_c', 'bind_to']] },
    ];
    for (const c of cases) {
      router.installPackage(sid, 'ipsec', FULL);
      await form();
      for (const [section, option] of c.hidden) assert.ok(await shown(section, option), `${option} shown at first`);
      await c.change();
      for (const [section, option] of c.hidden) assert.equal(await shown(section, option), false, `${option} hidden`);
      for (const [section, option] of c.shownNow || []) assert.ok(await shown(section, option), `${option} shown`);
      await save();
      const s = staged();
      for (const [section, option] of c.hidden) assert.equal(s[section][option], undefined, `${option} removed`);
    }
  });

  it('keeps the fields shown while Default route is unticked again, with their values', async () => {
    router.installPackage(sid, 'ipsec', FULL.replace("option defaultroute '0'", "option defaultroute '1'"));
    await form();
    assert.equal(await shown('site_c', 'local_subnet'), false);
    await page.uncheck(field('site_c', 'defaultroute'));
    await page.fill(`${fieldRow('site_c', 'local_subnet')} input`, '10.9.0.0/24');
    await save();
    const s = staged().site_c;
    assert.deepEqual([s.defaultroute, s.local_subnet, s.passthrough], ['0', ['10.9.0.0/24'], 'lan']);
  });

  it('names the connection in the remote\'s list of its type only', async () => {
    router.installPackage(sid, 'ipsec', FULL);
    for (const [type, list, other] of [['transport', 'transport', 'tunnel'], ['tunnel', 'tunnel', 'transport']]) {
      await form();
      await page.selectOption(field('site_c', 'type'), type);
      await save();
      const s = staged();
      assert.deepEqual([s.site[list], s.site[other], s.site_c.type], [['site_c'], undefined, type]);
    }
  });

  it('keeps the bound GRE interface down and frees the ones left', async () => {
    router.installPackage(sid, 'ipsec', FULL.replace("option type 'tunnel'", "option type 'transport'")
      .replace("list tunnel 'site_c'", "list transport 'site_c'"));
    const auto = () => { const n = router.uciPackage('network', sid); return [n.gre1.auto, n.gre2.auto]; };
    await form();
    assert.deepEqual(await choices('site_c', 'bind_to'), [['-', 'None'], ['gre1', 'gre1 (GRE)'], ['gre2', 'gre2 (GRE)']]);
    for (const [choice, want] of [['gre1', ['0', undefined]], ['gre2', [undefined, '0']], ['-', [undefined, undefined]],
      ['gre1', ['0', undefined]]]) {
      await form();
      await page.selectOption(field('site_c', 'bind_to'), choice);
      await save();
      assert.equal(staged().site_c.bind_to, choice);
      assert.deepEqual(auto(), want, `bound to ${choice}`);
    }
    // a tunnel binds nothing: the interface comes up by itself again
    await form();
    await page.selectOption(field('site_c', 'type'), 'tunnel');
    await save();
    assert.equal(staged().site_c.bind_to, undefined);
    assert.deepEqual(auto(), [undefined, undefined]);
    // and applied, the network manager leaves a bound interface down
    await form();
    await page.selectOption(field('site_c', 'type'), 'transport');
    await page.selectOption(field('site_c', 'bind_to'), 'gre2');
    await submit(page, 'input[name="cbi.apply"]');
    assert.equal(router.get('network.gre2.auto'), '0');
    await router.waitFor(() => /"autostart": false/.test(router.sh('ubus call network.interface.gre2 status')), 20000,
      'gre2 left down by the network manager');
    assert.match(router.sh('ubus call network.interface.gre1 status'), /"autostart": true/);
    // deleting the instance frees it
    await open(page, router, LIST);
    await submit(page, 'tr[data-section="site"] input[value="Delete"]');
    assert.equal(router.uciPackage('network', sid).gre2.auto, undefined);
  });

  it('stores the chosen passthrough interfaces as one option, separated by single blanks', async () => {
    router.installPackage(sid, 'ipsec', FULL);
    await form();
    await page.click('[id="tab.ipsec.site_c.advanced"] a');
    const offered = await page.$$eval(`${field('site_c', 'passthrough')} input`, (is) => is.map((i) => i.value));
    assert.deepEqual(offered, ['lan', 'wan', 'gre1', 'gre2']);
    for (const [chosen, want] of [[['lan', 'wan'], 'lan wan'], [['gre2'], 'gre2'], [[], undefined]]) {
      await form();
      await page.click('[id="tab.ipsec.site_c.advanced"] a');
      await page.click(`${field('site_c', 'passthrough')} .cbi-dropdown-summary`);
      for (const name of offered) {
        await page.setChecked(`${field('site_c', 'passthrough')} input[value="${name}"]`, chosen.includes(name));
      }
      await save();
      assert.equal(staged().site_c.passthrough, want, JSON.stringify(chosen));
    }
  });

  it('stores the enable box as "1" or "0", and Aggressive as "yes" or nothing', async () => {
    router.installPackage(sid, 'ipsec', FULL);
    await form();
    await page.uncheck(field('site', 'enabled'));
    await page.click('[id="tab.ipsec.site_c.advanced"] a');
    await page.uncheck(field('site_c', 'aggressive'));
    await save();
    assert.deepEqual([staged().site.enabled, staged().site_c.aggressive], ['0', undefined]);
    for (const [stored, checked] of [['yes', true], ['1', false], ['true', false]]) {
      router.installPackage(sid, 'ipsec', FULL.replace("option aggressive 'yes'", `option aggressive '${stored}'`));
      await form();
      assert.equal(await page.isChecked(field('site_c', 'aggressive')), checked, stored);
    }
  });

  it('removes the IKE lifetime from the connection when it is emptied', async () => {
    router.installPackage(sid, 'ipsec', FULL.replace("option type 'tunnel'", "option type 'tunnel'\n\toption ikelifetime '8h'\n\toption lifetime '2h'"));
    await form();
    await page.click('[id="tab.ipsec.site_ph1.phase1"] a');
    assert.equal(await page.inputValue(field('site_ph1', 'ikelifetime')), '8h');
    await page.fill(field('site_ph1', 'ikelifetime'), '');
    await save();
    assert.deepEqual([staged().site_c.ikelifetime, staged().site_c.lifetime], [undefined, '2h']);
  });

  it('shows only the remote and the proposals when the connection is missing', async () => {
    router.installPackage(sid, 'ipsec', "config remote 'site'\n\nconfig proposal 'site_ph1'\n\nconfig proposal 'site_ph2'\n");
    await form();
    const legends = await page.$$eval('.cbi-map legend', (ls) => ls.map((l) => l.textContent));
    assert.deepEqual(legends, ['IPsec instance: site', 'Proposal settings']);
    assert.equal(await page.$('[id^="cbid.ipsec.site_c."]'), null);
    assert.equal(await page.$(fieldRow('site_ph1', 'ikelifetime')), null, 'nothing of the connection');
    await save();
    assert.equal(staged().site_c, undefined, 'no connection made up');
  });

  it('sends an address that names no instance to the list', async () => {
    router.installPackage(sid, 'ipsec', FULL);
    for (const name of ['nosuch', 'site_c']) {
      await open(page, router, `${LIST}/${name}`);
      assert.match(page.url(), new RegExp(`/${LIST}$`), name);
      assert.ok(await page.$('input[name="ipsec.add.name"]'));
    }
  });

  it('uploads a private key owner-only and offers the uploaded files for the certificates', async () => {
    router.installPackage(sid, 'ipsec', FULL.replace("'psk'", "'x509'"));
    await form();
    await page.setInputFiles(field('site', 'key'), { name: 'router.key', mimeType: 'application/octet-stream',
      buffer: Buffer.from('-----BEGIN PRIVATE KEY-----\nsecret\n-----END PRIVATE KEY-----\n') });
    await save();
    const key = staged().site.key;
    assert.equal(key, '/etc/luci-uploads/ipsec.site.key');
    assert.equal(router.sh(`stat -c %a ${key}`).trim(), '600');
    assert.equal(await page.textContent(`${fieldRow('site', 'key')} .cbi-upload-current`), key);
    await page.selectOption(`select[name="cbi.fsel.ipsec.site.cacert"]`, 'ipsec.site.key');
    await save();
    assert.equal(staged().site.cacert, key);
    // a refused form leaves the key file as it is, though it hid the field
    await page.selectOption(field('site', 'authentication_method'), 'psk');
    await page.fill(field('site', 'pre_shared_key'), 'two words');
    await save();
    assert.equal(staged().site.key, key);
    assert.match(router.sh(`cat ${key}`), /secret/);
  });

  it('Save & Apply returns to the list and the IPsec daemon gets the connection as the form has it', async () => {
    router.installPackage(sid, 'ipsec', FULL);
    await form();
    await page.fill(field('site', 'gateway'), '192.0.2.7');
    await page.selectOption(field('site_c', 'keyexchange'), 'ikev2');
    await page.selectOption(field('site_ph1', 'hash_algorithm'), 'sha256');
    await page.click('[id="tab.ipsec.site_ph1.phase2"] a');
    await page.selectOption(field('site_ph1', 'dh_group2'), 'no_pfs');
    await submit(page, 'input[name="cbi.apply"]');
    assert.match(page.url(), new RegExp(`/${LIST}$`));
    assert.equal(router.get('ipsec.site_ph2.dh_group'), 'no_pfs');
    await router.waitFor(() => /right=192\.0\.2\.7/.test(router.sh('cat /var/ipsec/ipsec.conf 2>/dev/null')), 20000,
      'the IPsec files');
    const conf = router.sh('cat /var/ipsec/ipsec.conf');
    assert.match(conf, /conn site-site_c/);
    assert.match(conf, /keyexchange=ikev2/);
    assert.match(conf, /ike=aes128-sha256-modp1536/);
    assert.match(conf, /esp=aes128-sha1(\s|$)/);
    assert.ok(router.sh("uci show firewall | grep \"vpn_type='IPsec'\" || true").trim(), 'the firewall rules');
  });

  it('Save & Apply of a refused form commits nothing and runs no firewall switch', async () => {
    const FIREWALL = "config rule\n\toption name 'Allow-IPsec-ESP'\n\toption vpn_type 'IPsec'\n\toption enabled '0'\n";
    router.installPackage(sid, 'firewall', FIREWALL);
    router.installPackage(sid, 'ipsec', FULL.replace("option enabled '1'", "option enabled '0'"));
    await form();
    await page.check(field('site', 'enabled'));
    await page.fill(field('site', 'pre_shared_key'), 'two words');
    await submit(page, 'input[name="cbi.apply"]');
    assert.match(await page.textContent('.cbi-form-error'), /One or more fields contain invalid values!/);
    assert.equal(router.get('ipsec.site.enabled'), '0');
    assert.deepEqual([router.changes(sid, 'ipsec'), router.changes(sid, 'firewall')], ['', '']);
    assert.equal(router.sh('cat /etc/config/firewall'), FIREWALL);
  });
});
