'use strict';
// The serial proxy page in a real browser, and Debian's ser2net carrying
// bytes for a proxy saved on it once the service has started again.
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn, submit, formFields } = require(path.join(__dirname, '../../../../tests/lib/luci-session.js'));
const { waitFor } = require(path.join(__dirname, '../../../../tests/lib/browser-router.js'));

const PAGE = 'admin/services/ser2net';
const PKG = 'ser2net';
// Read holding register 5 of unit 1 as bytes for printf, and the simulated
// device's reply (the value 5) in hexadecimal.
const READ_REGISTER_5 = '\\001\\003\\000\\005\\000\\001\\224\\013';
const REGISTER_5 = '01 03 02 00 05 78 47';

describe('Serial proxy page', () => {
  let router, page, sid, close, shipped;

  before(async () => {
    ({ router, page, sid, close } = await loggedIn(PAGE));
    shipped = router.sh(`cat /etc/config/${PKG}`);
  });

  after(async () => { await close?.(); });

  beforeEach(() => {
    router.sh(`rm -rf /var/run/rpcd/uci-${sid}/${PKG}; cat > /etc/config/${PKG}`, shipped);
  });

  const open = () => page.goto(`${router.base}/cgi-bin/luci/${PAGE}`);
  const id = (name, option) => `[id="cbid.${PKG}.${name}.${option}"]`;
  const shown = (name, option) => page.$eval(id(name, option), (e) => (e.tagName === 'SELECT' ? e.options[e.selectedIndex].text : e.type === 'checkbox' ? e.checked : e.value));
  const proxies = () => router.sections(PKG, 'proxy');
  const apply = () => submit(page, 'input[name="cbi.apply"]');

  function ser2netPid() {
    const list = JSON.parse(router.sh(`ubus call service list '{"name":"${PKG}"}'`) || '{}');
    const i = list[PKG] && list[PKG].instances && list[PKG].instances.instance1;
    return i && i.running ? i.pid : null;
  }
  // What comes back from PORT within a second of sending BYTES, in hex.
  function exchange(port, bytes) {
    return router.sh(`(printf '${bytes}'; sleep 1) | timeout 5 socat - TCP:127.0.0.1:${port} 2>/dev/null | od -An -tx1 | tr -s ' \\n' ' '`).trim();
  }

  it('shows the shipped package: service on, control port off, the defaults, three proxies off', async () => {
    await open();
    assert.equal(await shown('global', 'enabled'), true);
    const [control] = router.sections(PKG, 'controlport');
    assert.equal(await shown(control, 'enabled'), false);
    assert.equal(await shown(control, 'host'), 'localhost');
    assert.equal(await shown(control, 'port'), '2000');
    const [defaults] = router.sections(PKG, 'default');
    const expected = { speed: '115200', databits: '8', parity: 'None', stopbits: '1', local: 'false', remctl: 'true' };
    for (const [option, value] of Object.entries(expected)) assert.equal(await shown(defaults, option), value, option);
    const [first, second, third] = proxies();
    for (const p of [first, second, third]) assert.equal(await shown(p, 'enabled'), false);
    assert.deepEqual([await shown(first, 'port'), await shown(second, 'port'), await shown(third, 'port')], ['5000', '5001', '5002']);
    assert.deepEqual([await shown(first, 'protocol'), await shown(third, 'protocol')], ['telnet', 'raw']);
    assert.deepEqual([await shown(first, 'timeout'), await shown(third, 'baudrate')], ['0', '9600']);
    // /dev/ttyAPP0 and /dev/ttyUSB1 are not among the choices.
    assert.deepEqual([await shown(first, 'device'), await shown(second, 'device'), await shown(third, 'device')],
      ['Serial 1', 'USB to Serial converter', 'Serial 1']);
    assert.deepEqual(await page.$$eval('legend', (ls) => ls.map((l) => l.textContent.trim())),
      ['Enable/ Disable', 'Control Port', 'Default', 'Proxy']);
    assert.deepEqual(await page.$$eval(`${id(first, 'device')} option`, (os) => os.map((o) => [o.value, o.text])),
      [['/dev/ttyS0', 'Serial 1'], ['/dev/ttyUSB0', 'USB to Serial converter']]);
    assert.deepEqual(await page.$$eval(`${id(defaults, 'parity')} option`, (os) => os.map((o) => [o.value, o.text])),
      [['none', 'None'], ['even', 'Even'], ['odd', 'Odd']]);
    assert.equal(await page.$('.cbi-map h2'), null);

    await apply();
    assert.equal(router.get(`${PKG}.${first}.device`), '/dev/ttyS0');
    assert.equal(router.get(`${PKG}.${second}.device`), '/dev/ttyUSB0');
    assert.equal(router.get(`${PKG}.${third}.device`), '/dev/ttyS0');
    // Options the page does not show keep their values.
    assert.equal(router.get(`${PKG}.${first}.xonxoff`), 'false');
    assert.equal(router.get(`${PKG}.${defaults}.rtscts`), 'false');
    assert.match(router.sh(`uci -q show ${PKG}.${first}.options`), /options=''/);
  });

  it('titles and describes each field, in order', async () => {
    await open();
    const fields = (name) => formFields(page, PKG, name);
    assert.deepEqual(await fields('global'), [['enabled', 'Enabled', 'Enable ser2net']]);
    assert.deepEqual(await fields(router.sections(PKG, 'controlport')[0]), [
      ['enabled', 'Enabled', 'Enable Control Port'], ['host', 'Host', ''], ['port', 'Port', ''],
    ]);
    assert.deepEqual(await fields(router.sections(PKG, 'default')[0]), [
      ['speed', 'Baud rate', ''], ['databits', 'Data bits', ''], ['parity', 'Parity', ''], ['stopbits', 'Stop bits', ''],
      ['local', 'Local Configuration', ''], ['remctl', 'Remote Control', ''],
    ]);
    assert.deepEqual(await fields(proxies()[0]), [
      ['enabled', 'Enabled', 'Enable Proxy'], ['port', 'Port', ''], ['protocol', 'Protocol', ''],
      ['timeout', 'Timeout (seconds)', ''], ['device', 'Device Name', ''], ['baudrate', 'Baud rate', ''],
      ['databits', 'Data bits', ''], ['parity', 'Parity', ''], ['stopbits', 'Stop bits', ''],
    ]);
  });

  it('adds a proxy holding every default, and a later save writes protocol and device', async () => {
    await open();
    await submit(page, '.cbi-section input[type=submit][name^="cbi.cts"]');
    const added = router.sections(PKG, 'proxy', sid)[3];
    assert.ok(added, 'a fourth proxy');
    const stored = router.stagedSection(sid, PKG, added);
    assert.deepEqual(stored, { enabled: '0', port: '502', timeout: '10', baudrate: '115200', databits: '8', parity: 'none', stopbits: '1' });
    const expected = { enabled: false, port: '502', protocol: 'telnet', timeout: '10', device: 'Serial 1', baudrate: '115200', databits: '8', parity: 'None', stopbits: '1' };
    for (const [option, value] of Object.entries(expected)) assert.equal(await shown(added, option), value, option);
    await submit(page, 'input[name="cbi.save"]');
    const saved = router.stagedSection(sid, PKG, added);
    assert.equal(saved.protocol, 'telnet');
    assert.equal(saved.device, '/dev/ttyS0');
    await submit(page, `input[name="cbi.rts.${PKG}.${added}"]`);
    assert.equal(router.sections(PKG, 'proxy', sid).includes(added), false, 'Delete removes it');
  });

  const refused = [
    ['proxy', 'port', '65536'], ['proxy', 'timeout', '31'], ['proxy', 'timeout', '-1'], ['proxy', 'timeout', 'ten'],
    ['default', 'speed', '9600.5'], ['default', 'speed', 'fast'], ['controlport', 'host', 'not a host'], ['controlport', 'port', '70000'],
  ];
  for (const [type, option, value] of refused) {
    it(`refuses ${type} ${option} "${value}" and stores nothing of the form`, async () => {
      const name = router.sections(PKG, type)[0];
      await open();
      await page.fill(id(proxies()[1], 'port'), '5011');
      await page.fill(id(name, option), value);
      assert.match(await page.getAttribute(id(name, option), 'class'), /cbi-input-invalid/);
      await apply();
      assert.match(await page.textContent('.cbi-form-error'), /invalid/);
      assert.equal(router.changes(sid, PKG), '');
      assert.equal(router.sh(`cat /etc/config/${PKG}`), shipped);
    });
  }

  it('takes a timeout of 0 and any whole speed', async () => {
    const [defaults] = router.sections(PKG, 'default');
    const [first] = proxies();
    await open();
    await page.fill(id(first, 'timeout'), '0');
    await page.fill(id(defaults, 'speed'), '12345');
    await apply();
    assert.equal(router.get(`${PKG}.${first}.timeout`), '0');
    assert.equal(router.get(`${PKG}.${defaults}.speed`), '12345');
  });

  it('leaves a running proxy as it was on Save & Apply; the next start carries bytes for the new proxy', async () => {
    router.sh('/etc/init.d/ser2net stop; /etc/init.d/ser2net start');
    await waitFor(() => ser2netPid() !== null, 10000, 'ser2net to run');
    const pid = ser2netPid();
    const before = router.sh('cat /var/run/ser2net.yaml');
    const third = proxies()[2];
    await open();
    await page.check(id(third, 'enabled'));
    await page.fill(id(third, 'port'), '5012');
    await page.selectOption(id(third, 'device'), '/dev/ttyS0');
    await page.selectOption(id(third, 'baudrate'), '9600');
    await apply();
    assert.equal(router.get(`${PKG}.${third}.enabled`), '1');
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(ser2netPid(), pid, 'no reload');
    assert.equal(router.sh('cat /var/run/ser2net.yaml'), before);
    assert.equal(exchange(5012, READ_REGISTER_5), '');
    router.sh('/etc/init.d/ser2net stop; /etc/init.d/ser2net start');
    let got = '';
    await waitFor(() => (got = exchange(5012, READ_REGISTER_5)) !== '', 15000, 'bytes through the new proxy');
    assert.equal(got, REGISTER_5);
  });

  it('takes port 502 on /dev/ttyS0 whatever the Modbus gateway\'s package holds', async () => {
    router.sh('uci set modbus-rtu-to-tcp.@modbus_rtu_to_tcp[0].serverport=502 && uci commit modbus-rtu-to-tcp');
    const [first] = proxies();
    await open();
    await page.check(id(first, 'enabled'));
    await page.fill(id(first, 'port'), '502');
    await apply();
    assert.equal(router.get(`${PKG}.${first}.port`), '502');
    assert.equal(router.get(`${PKG}.${first}.device`), '/dev/ttyS0');
    assert.equal(router.get('modbus-rtu-to-tcp.@modbus_rtu_to_tcp[0].serverport'), '502');
  });

  it('clears the web interface\'s caches at every boot with its first-boot script', () => {
    assert.match(router.sh('logread'), /running \/etc\/uci-defaults\/ser2net/);
    assert.equal(router.sh('ls /etc/uci-defaults/ser2net 2>/dev/null; true'), '', 'deleted after it succeeded');
    const script = path.join(process.env.ROUTER_SOURCE_DIR, 'web/serial/luci-app-ser2net/root/etc/uci-defaults/ser2net');
    router.sh('mkdir -p /tmp/luci-modulecache/x && touch /tmp/luci-indexcache');
    assert.equal(router.sh(`sh ${script}; echo "exit $?"; ls -d /tmp/luci-indexcache /tmp/luci-modulecache 2>/dev/null; true`), 'exit 0\n');
  });

  it('without the package file starts an empty one: no switch, empty sections, the Add button', async () => {
    router.sh(`rm -f /etc/config/${PKG}`);
    await open();
    assert.equal(router.sh(`cat /etc/config/${PKG}; echo end`), 'end\n');
    assert.equal(await page.$(id('global', 'enabled')), null);
    assert.equal((await page.textContent('.cbi-map')).match(/This section contains no values yet/g).length, 3);
    assert.notEqual(await page.$('.cbi-section input[type=submit][name^="cbi.cts"]'), null);
  });
});
