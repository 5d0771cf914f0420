'use strict';
// The cellular and QMI protocol forms in the interface editor, in Chromium on
// a booted router: the sections modem discovery created (LTE1 qmi, LTE2
// cellular) and a new one, the device choices from a fixture /dev, the
// lists always stored, the two views of `keepalive`, the fields that
// depend on others, the checks that keep the form from being stored, and
// Save & Apply making the handler dial the simulated modem.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

const PAGE = 'admin/network/network';

describe('cellular protocol forms', () => {
  let s;

  before(async () => {
    s = await loggedIn(PAGE);
    // devices the choices must and must not offer; /dev/tts only holds some
    s.router.sh('mkdir -p /dev/tts && touch /dev/ttyACM1 /dev/ttyx0 /dev/tty /dev/7 /dev/cdc-wdm9 /dev/usb0 ' +
      '/dev/tts/1 /dev/tts/ttyS1 /dev/tts/console');
    s.router.sh('/etc/init.d/cellulard2 stop');  // its polls would share the AT ports with the profile step
    s.page.on('dialog', (d) => d.accept());
  });
  after(async () => { if (s) await s.close(); });

  const row = (name) => `#cbi-network-interface tr[data-interface="${name}"]`;
  const field = (name, option) => `.modal [id="widget.cbid.network.${name}.${option}"]`;
  const fieldRow = (name, option) => `.modal [id="cbi-network-${name}-${option}"]`;
  const selected = (name, option) => s.page.$eval(field(name, option), (el) => el.options[el.selectedIndex].textContent);

  async function open() {
    await s.page.goto(`${s.router.base}/cgi-bin/luci/${PAGE}`);
    await s.page.waitForSelector(row('lan'));
  }
  async function edit(name) {
    await open();
    await s.page.click(`${row(name)} button[data-action="edit"]`);
    await s.page.waitForSelector(field(name, 'device'));
  }
  const tab = (name) => s.page.click(`.modal .cbi-tabmenu > li[data-tab="${name}"] a`);
  async function saveDialog() {
    await s.page.click('#save-interface');
    await s.page.waitForFunction(() => !document.body.classList.contains('modal-overlay-active'));
  }
  const titles = (tabName) => s.page.$$eval(`.modal .cbi-tabcontainer[data-tab="${tabName}"] .cbi-value:not(.hidden)`,
    (rows) => rows.map((r) => r.querySelector('.cbi-value-title').textContent));
  const staged = (name) => s.router.stagedSection(s.sid, 'network', name) || {};
  const revert = () => s.router.sh(`uci -P /var/run/rpcd/uci-${s.sid} revert network`);

  it('opens a section made by modem discovery with its stored lists and offers the devices by the naming rules', async () => {
    await edit('LTE2');
    assert.equal(await s.page.inputValue(field('LTE2', 'device')), '/dev/ttyUSB6');
    assert.equal(await selected('LTE2', 'pdptype'), 'IPv4');
    assert.equal(await selected('LTE2', 'roaming'), 'Enable');
    const choices = await s.page.$$eval(`${field('LTE2', 'device')} ~ datalist option`, (os) => os.map((o) => o.value));
    const dev = choices.filter((c) => !c.startsWith('/dev/tts/'));
    assert.deepEqual(dev, [...dev].sort());
    for (const want of ['/dev/7', '/dev/cdc-wdm0', '/dev/cdc-wdm9', '/dev/ttyACM1', '/dev/ttyUSB2', '/dev/ttyUSB6'])
      assert.ok(dev.includes(want), `${want} missing from ${choices}`);
    for (const unwanted of ['/dev/ttyx0', '/dev/tty', '/dev/usb0', '/dev/null', '/dev/ppp'])
      assert.ok(!choices.includes(unwanted), `${unwanted} offered`);
    assert.deepEqual(choices.slice(dev.length), ['/dev/tts/1', '/dev/tts/ttyS1']);

    assert.deepEqual(await titles('general'), ['Protocol', 'Modem device', 'APN', 'PIN', 'PAP/CHAP username',
      'PAP/CHAP password', 'PDP Type', 'Roaming', 'Dial number']);
    assert.equal(await s.page.getAttribute(field('LTE2', 'dialnumber'), 'placeholder'), '*99***1#');
    assert.equal(await s.page.getAttribute(field('LTE2', 'password'), 'type'), 'password');

    await tab('advanced');
    const ipv6 = s.router.sh('[ -e /proc/net/if_inet6 ] && echo yes || echo no').trim() === 'yes';
    assert.equal(await s.page.$(field('LTE2', 'ipv6')) !== null, ipv6);
    if (ipv6) assert.equal(await selected('LTE2', 'ipv6'), 'Automatic');
    assert.equal(await s.page.getAttribute(field('LTE2', 'delay'), 'placeholder'), '10');

    // the gateway metric only with the default route, custom DNS only without the peer's
    assert.equal(await s.page.isVisible(fieldRow('LTE2', 'metric')), true);
    assert.equal(await s.page.isVisible(fieldRow('LTE2', 'dns')), false);
    await s.page.uncheck(field('LTE2', 'defaultroute'));
    await s.page.uncheck(field('LTE2', 'peerdns'));
    assert.equal(await s.page.isVisible(fieldRow('LTE2', 'metric')), false);
    assert.equal(await s.page.isVisible(fieldRow('LTE2', 'dns')), true);
    await saveDialog();
    const saved = staged('LTE2');
    assert.equal(saved.defaultroute, '0');
    assert.equal(saved.peerdns, '0');
    assert.equal(saved.metric, undefined);  // hidden fields go on save
    revert();
  });

  it('keeps the form from being stored while the device is empty or a field breaks its datatype', async () => {
    const cases = [
      { tab: 'general', option: 'device', value: '' },
      { tab: 'advanced', option: 'delay', value: '0' },
      { tab: 'advanced', option: 'metric', value: 'abc' },
      { tab: 'advanced', option: '_keepalive_failure', value: '-2' },
      { tab: 'advanced', option: '_keepalive_interval', value: '0' },
    ];
    for (const c of cases) {
      await edit('LTE2');
      await s.page.fill(field('LTE2', 'apn'), 'changed.apn');
      await tab(c.tab);
      await s.page.fill(field('LTE2', c.option), c.value);
      await s.page.click('#save-interface');
      await s.page.waitForSelector(`${field('LTE2', c.option)}.cbi-input-invalid`);
      assert.ok(await s.page.isVisible('.modal'), `${c.option}: the dialog closed`);
      assert.equal(s.router.changes(s.sid, 'network'), '', `${c.option}: something was staged`);
    }
  });

  it('keeps the LCP echo threshold and interval in one option', async () => {
    const cases = [
      { failure: '0', interval: '10', keepalive: undefined },
      { failure: '', interval: '10', keepalive: undefined },
      { failure: '3', interval: '', keepalive: '3 1' },
      { failure: '4', interval: '2.7', keepalive: '4 2' },
    ];
    for (const c of cases) {
      s.router.sh('uci set network.LTE2.keepalive="9 9" && uci commit network');
      await edit('LTE2');
      await tab('advanced');
      await s.page.fill(field('LTE2', '_keepalive_failure'), c.failure);
      await s.page.fill(field('LTE2', '_keepalive_interval'), c.interval);
      await saveDialog();
      assert.equal(staged('LTE2').keepalive, c.keepalive, JSON.stringify(c));
      revert();
    }

    // two numbers with a comma show as two, and are stored with a blank
    s.router.sh('uci set network.LTE2.keepalive="5,10" && uci commit network');
    await edit('LTE2');
    await tab('advanced');
    assert.equal(await s.page.inputValue(field('LTE2', '_keepalive_failure')), '5');
    assert.equal(await s.page.inputValue(field('LTE2', '_keepalive_interval')), '10');
    await saveDialog();
    assert.equal(staged('LTE2').keepalive, '5 10');
    revert();
    s.router.sh('uci delete network.LTE2.keepalive && uci commit network');
  });

  it('stores the default lists of a new cellular interface', async () => {
    s.router.sh('touch /var/advanced_menu');
    await open();
    await s.page.click('#add-interface');
    await s.page.fill('[id="new-interface-name"]', 'WWAN3');
    await s.page.selectOption('[id="new-interface-proto"]', 'cellular');
    await s.page.click('#create-interface');
    await s.page.waitForSelector(field('WWAN3', 'device'));
    assert.equal(await selected('WWAN3', 'pdptype'), 'IPv4/IPv6');
    assert.equal(await selected('WWAN3', 'roaming'), 'Auto');
    // the one field that may not stay empty; a path the choices do not offer is taken too
    await s.page.fill(field('WWAN3', 'device'), '/dev/serial/by-path/modem-port');
    await saveDialog();
    const saved = staged('WWAN3');
    assert.equal(saved.proto, 'cellular');
    assert.equal(saved.pdptype, 'IPV4V6');
    assert.equal(saved.roaming, '255');
    assert.equal(saved.device, '/dev/serial/by-path/modem-port');
    const ipv6 = s.router.sh('[ -e /proc/net/if_inet6 ] && echo yes || echo no').trim() === 'yes';
    assert.equal(saved.ipv6, ipv6 ? 'auto' : undefined);  // every list shown is stored
    revert();
    s.router.sh('rm -f /var/advanced_menu');
  });

  it('adds the roaming list to the QMI form, shown as Auto and stored as 255 while absent', async () => {
    assert.equal(s.router.get('network.LTE1.roaming'), null);
    await edit('LTE1');
    const general = await titles('general');
    assert.equal(general[general.length - 1], 'Roaming');
    assert.equal(general[general.length - 2], 'PDP Type');
    assert.equal(await selected('LTE1', 'roaming'), 'Auto');
    const choices = await s.page.$$eval(`${field('LTE1', 'device')} ~ datalist option`, (os) => os.map((o) => o.value));
    assert.deepEqual(choices, ['/dev/cdc-wdm0', '/dev/cdc-wdm9']);
    await saveDialog();
    assert.equal(staged('LTE1').roaming, '255');
    revert();
  });

  it('shows the advanced rows in order, with their titles, descriptions and placeholders', async () => {
    await edit('LTE2');
    await tab('advanced');
    const ipv6 = s.router.sh('[ -e /proc/net/if_inet6 ] && echo yes || echo no').trim() === 'yes';
    const want = [
      ...(ipv6 ? [['ipv6', 'Obtain IPv6-Address', '', null]] : []),
      ['delay', 'Modem init timeout', 'Maximum amount of seconds to wait for the modem to become ready', '10'],
      ['defaultroute', 'Use default gateway', 'If unchecked, no default route is configured', null],
      ['metric', 'Use gateway metric', '', '0'],
      ['peerdns', 'Use DNS servers advertised by peer', 'If unchecked, the advertised DNS server addresses are ignored', null],
      ['dns', 'Use custom DNS servers', '', ''],
      ['_keepalive_failure', 'LCP echo failure threshold',
        'Presume peer to be dead after given amount of LCP echo failures, use 0 to ignore failures', '0'],
      ['_keepalive_interval', 'LCP echo interval',
        'Send LCP echo requests at the given interval in seconds, only effective in conjunction with failure threshold', '5'],
      ['demand', 'Inactivity timeout',
        'Close inactive connection after the given amount of seconds, use 0 to persist connection', '0'],
    ];
    const rows = await s.page.$$eval('.modal .cbi-tabcontainer[data-tab="advanced"] .cbi-value', (rs) => rs.map((r) => [
      r.dataset.name, r.querySelector('.cbi-value-title').textContent,
      (r.querySelector('.cbi-value-description') || {}).textContent || '',
      (r.querySelector('input[type=text]') || {}).placeholder ?? null]));
    // the framework's own rows (bring up on boot, ...) follow the protocol's
    assert.deepEqual(rows.slice(0, want.length), want);
  });

  it('shows a stored keepalive in both LCP echo fields by its form', async () => {
    const cases = [
      { keepalive: '5 10', shown: ['5', '10'] },
      { keepalive: '7', shown: ['7', '7'] },  // not two numbers: both show the whole text
      { keepalive: '5  10', shown: ['5  10', '5  10'] },
      { keepalive: '5;10', shown: ['5;10', '5;10'] },
      { keepalive: 'off', shown: ['off', 'off'] },
      { keepalive: null, shown: ['', ''] },
    ];
    for (const c of cases) {
      s.router.sh(c.keepalive === null ? 'uci -q delete network.LTE2.keepalive; uci commit network'
        : `uci set network.LTE2.keepalive='${c.keepalive}' && uci commit network`);
      await edit('LTE2');
      await tab('advanced');
      const shown = [await s.page.inputValue(field('LTE2', '_keepalive_failure')),
        await s.page.inputValue(field('LTE2', '_keepalive_interval'))];
      assert.deepEqual(shown, c.shown, JSON.stringify(c));
    }
    s.router.sh('uci -q delete network.LTE2.keepalive; uci commit network');
  });

  it('removes the default route and peer DNS options when their boxes are checked again', async () => {
    s.router.sh('uci set network.LTE2.defaultroute=0 && uci set network.LTE2.peerdns=0 && ' +
      'uci add_list network.LTE2.dns=192.0.2.53 && uci commit network');
    await edit('LTE2');
    await tab('advanced');
    assert.equal(await s.page.isChecked(field('LTE2', 'defaultroute')), false);
    assert.equal(await s.page.isVisible(fieldRow('LTE2', 'metric')), false);
    assert.equal(await s.page.isVisible(fieldRow('LTE2', 'dns')), true);
    await s.page.check(field('LTE2', 'defaultroute'));
    await s.page.check(field('LTE2', 'peerdns'));
    await saveDialog();
    const saved = staged('LTE2');
    assert.equal(saved.defaultroute, undefined);
    assert.equal(saved.peerdns, undefined);
    assert.equal(saved.dns, undefined);  // hidden again with the peer's servers
    assert.equal(saved.metric, '25');
    revert();
    s.router.sh('uci delete network.LTE2.defaultroute && uci delete network.LTE2.peerdns && ' +
      'uci delete network.LTE2.dns && uci commit network');
  });

  it('registers the cellular protocol with the network model', async () => {
    await open();
    const got = await s.page.evaluate(() => L.require('network').then((network) =>
      network.getNetwork('LTE2').then((net) => ({
        label: net.getI18n(),
        ifname: net.getIfname(),
        floating: net.isFloating(),
        virtual: net.isVirtual(),
        devices: net.getDevices(),
        contains: ['cellular-LTE2', 'cellular-LTE1', '/dev/ttyUSB6', 'ttyUSB6'].filter((d) => net.containsDevice(d)),
        package: net.getOpkgPackage(),
        virtualNames: ['cellular-LTE2', 'cellular-x', 'cellular-', 'xcellular-1', 'ttyUSB6']
          .filter((d) => network.isVirtualIfname(d)),
      }))));
    assert.deepEqual(got, {
      label: 'Cellular Modem', ifname: 'cellular-LTE2', floating: true, virtual: true, devices: null,
      contains: ['cellular-LTE2'], package: 'comgt', virtualNames: ['cellular-LTE2', 'cellular-x'],
    });
  });

  it('makes the handler dial the modem on Save & Apply, and shows the outcome', async () => {
    // LTE2 came up at boot and redials with its stored settings now and then:
    // take it down, so the journal holds only the dial that Save & Apply makes
    await s.router.ifdown('LTE2', { ports: ['/dev/ttyUSB6'], keep: ['modem-sim'] });
    s.router.sh(': >/var/run/modem-sim/LTE2.modem.journal');
    await edit('LTE2');
    await s.page.fill(field('LTE2', 'apn'), 'internet.apn');
    await s.page.selectOption(field('LTE2', 'roaming'), '1');
    await saveDialog();
    await s.page.click('.cbi-page-actions .cbi-button-apply');
    await s.page.waitForSelector('.alert-message >> text=Configuration changes applied.');
    assert.equal(s.router.get('network.LTE2.apn'), 'internet.apn');
    const deadline = Date.now() + 30000;
    let journal = '';
    while (Date.now() < deadline && !journal.includes('ATD*99***1#')) {
      journal = s.router.sh('cat /var/run/modem-sim/LTE2.modem.journal');
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.deepEqual(journal.trim().split('\n').slice(0, 5),
      ['AT&F', 'ATE1', 'AT+CGDCONT=1,"IP","internet.apn"', 'AT+QCFG="roamservice",1', 'ATD*99***1#']);
    // no PPP link can come up on this kernel: the error shows on the page
    await s.page.waitForFunction((sel) => /FATAL_ERROR/.test((document.querySelector(sel) || {}).textContent || ''),
      `${row('LTE2')} td[data-col="status"]`, { timeout: 30000 });
    assert.match(s.router.sh('logread'), /chat\[\d+\]: CONNECT/);
  });
});
