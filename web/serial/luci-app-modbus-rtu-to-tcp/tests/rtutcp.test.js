'use strict';
// The Modbus RTU to TCP page in a real browser, and the gateway that its
// Save & Apply starts, restarts and stops in the router.
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { loggedIn, submit, formFields } = require(path.join(__dirname, '../../../../tests/lib/luci-session.js'));
const { waitFor } = require(path.join(__dirname, '../../../../tests/lib/browser-router.js'));

const PAGE = 'admin/services/rtutcp';
const PKG = 'modbus-rtu-to-tcp';

describe('Modbus RTU to TCP page', () => {
  let router, page, sid, close, shipped, section;

  before(async () => {
    ({ router, page, sid, close } = await loggedIn(PAGE));
    shipped = router.sh(`cat /etc/config/${PKG}`);
  });

  after(async () => { await close?.(); });

  // Each case starts from the shipped package, the gateway stopped.
  beforeEach(() => {
    router.sh(`/etc/init.d/${PKG} stop; rm -rf /var/run/rpcd/uci-${sid}/${PKG}; cat > /etc/config/${PKG}; ` +
      `reload_config; /etc/init.d/${PKG} start`, shipped);
    section = router.sections(PKG, 'modbus_rtu_to_tcp')[0];
  });

  const open = () => page.goto(`${router.base}/cgi-bin/luci/${PAGE}`);
  const id = (option, name = section) => `[id="cbid.${PKG}.${name}.${option}"]`;
  const flag = () => '[id="cbid.modbus-rtu-to-tcp.global.enabled"]';
  const shown = (option, name) => page.$eval(id(option, name), (e) => e.tagName === 'SELECT' ? e.options[e.selectedIndex].text : e.value);
  const committed = () => router.section(PKG, section);
  const apply = () => submit(page, 'input[name="cbi.apply"]');

  function gatewayPid() {
    const list = JSON.parse(router.sh(`ubus call service list '{"name":"${PKG}"}'`) || '{}');
    const i = list[PKG] && list[PKG].instances && list[PKG].instances.instance1;
    return i && i.running ? i.pid : null;
  }
  // Holding registers 1..count (mbpoll's numbering) read through the gateway.
  function poll(port, count = 3) {
    try {
      const out = router.sh(`mbpoll -m tcp -p ${port} -a 1 -r 1 -c ${count} -t 4 -o 2 -1 127.0.0.1 2>&1`);
      return [...out.matchAll(/\[\d+\]:\s+(-?\d+)/g)].map((m) => Number(m[1]));
    } catch (e) {
      return null;
    }
  }
  const waitPoll = async (port, count = 3) => {
    let values = null;
    await waitFor(() => (values = poll(port, count)) !== null, 15000, `the gateway on port ${port}`);
    return values;
  };
  const log = () => router.sh('logread');

  it('shows the shipped package under Services, with no heading of its own', async () => {
    await open();
    assert.equal(await page.isChecked(flag()), false);
    const expected = {
      ttyport: 'Serial Port 1', ttyspeed: '115200', ttymode: '8-N-1', trxcntl: 'ADDC', serveraddr: '0.0.0.0',
      serverport: '1502', maxconn: '32', maxtry: '3', conntimeout: '60', rqstpause: '100', respwait: '500',
    };
    for (const [option, value] of Object.entries(expected)) assert.equal(await shown(option), value, option);
    assert.equal(await page.$('.cbi-map h2'), null);
    assert.deepEqual(await page.$$eval('legend', (ls) => ls.map((l) => l.textContent.trim())),
      ['Enable/ Disable', 'Modbus RTU To TCP Configuration']);
    assert.deepEqual(await page.$$eval(`${id('ttyport')} option`, (os) => os.map((o) => [o.value, o.text])),
      [['/dev/ttyS0', 'Serial Port 1'], ['/dev/ttyUSB0', 'USB to Serial Converter']]);
    assert.deepEqual(await page.$$eval(`${id('ttymode')} option`, (os) => os.map((o) => [o.value, o.text])),
      [['8N1', '8-N-1'], ['8E1', '8-E-1'], ['8O1', '8-O-1']]);
    assert.deepEqual(await page.$$eval(`${id('trxcntl')} option`, (os) => os.map((o) => [o.value, o.text])),
      [['0', 'ADDC'], ['1', 'by RTS']]);
    assert.deepEqual(await page.$$eval(`${id('ttyspeed')} option`, (os) => os.map((o) => o.value)),
      ['300', '1200', '2400', '4800', '9600', '19200', '38400', '57600', '115200']);
    // The Services menu: this page (order 2) before the serial proxy (9),
    // the SMS (20) and Auto Reboot (30) pages.
    const services = await page.$$eval('a[href*="/admin/services/"]', (as) => as.map((a) => [a.textContent.trim(), a.getAttribute('href')]));
    const position = (p) => services.findIndex(([, href]) => href.endsWith(`/admin/services/${p}`));
    assert.equal(services[position('rtutcp')][0], 'Modbus RTU To TCP');
    assert.ok(position('rtutcp') >= 0 && position('rtutcp') < position('ser2net'), JSON.stringify(services));
    assert.ok(position('ser2net') < position('sms') && position('sms') < position('auto-reboot'), JSON.stringify(services));
    assert.match(await page.title(), /Modbus RTU To TCP/);
    assert.equal(gatewayPid(), null);
  });

  it('titles and describes each field, in order', async () => {
    await open();
    const fields = (name) => formFields(page, PKG, name);
    assert.deepEqual(await fields('global'), [['enabled', 'Enabled', 'Enable Modbus RTU To TCP']]);
    assert.deepEqual(await fields(section), [
      ['ttyport', 'Device Name', 'Serial Port Device Name'],
      ['ttyspeed', 'Baud rate', ''],
      ['ttymode', 'Serial Port Mode', ''],
      ['trxcntl', 'Control Type', 'RS-485 Data Direction Control Type'],
      ['serveraddr', 'Server Address', 'TCP server address to bind'],
      ['serverport', 'Server Port', 'TCP server port number'],
      ['maxconn', 'Max Connection', 'Maximum number of simultaneous TCP connections'],
      ['maxtry', 'Maximum Retries', 'Maximum Number Of Request Retries'],
      ['conntimeout', 'Connection Timeout', ''],
      ['rqstpause', 'Request Pause', 'Pause between requests in milliseconds'],
      ['respwait', 'Response Wait', 'Response wait time in milliseconds'],
    ]);
  });

  it('starts the gateway on Save & Apply with the switch on, and mbpoll reads the device through it', async () => {
    await open();
    await page.check(flag());
    await apply();
    assert.equal(router.get(`${PKG}.global.enabled`), '1');
    assert.deepEqual(await waitPoll(1502), [0, 1, 2]);
  });

  it('restarts the gateway with the settings saved on the page, and stops it when unchecked', async () => {
    await open();
    await page.check(flag());
    await apply();
    await waitPoll(1502);
    const first = gatewayPid();
    await page.fill(id('serverport'), '1503');
    await page.selectOption(id('ttyspeed'), '9600');
    await apply();
    assert.deepEqual(await waitPoll(1503, 2), [0, 1]);
    assert.notEqual(gatewayPid(), first);
    assert.match(log(), /serving 0\.0\.0\.0 port 1503; serial line \/dev\/ttyS0 at 9600 bit\/s/);
    await page.uncheck(flag());
    await apply();
    assert.equal(router.get(`${PKG}.global.enabled`), '0');
    await waitFor(() => gatewayPid() === null, 10000, 'the gateway to stop');
    assert.equal(poll(1503), null);
  });

  it('removes emptied options; the next visit shows the defaults, and saving writes them', async () => {
    await open();
    for (const option of ['serverport', 'maxconn', 'maxtry', 'serveraddr', 'conntimeout', 'rqstpause', 'respwait'])
      await page.fill(id(option), '');
    await apply();
    const stored = committed();
    for (const option of ['serverport', 'maxconn', 'maxtry', 'serveraddr', 'conntimeout', 'rqstpause', 'respwait'])
      assert.equal(stored[option], undefined, option);
    assert.equal(stored.ttyport, '/dev/ttyS0', 'the others stay');
    await open();
    const defaults = { serverport: '502', maxconn: '4', maxtry: '2', serveraddr: '0.0.0.0', conntimeout: '', rqstpause: '', respwait: '' };
    for (const [option, value] of Object.entries(defaults)) assert.equal(await shown(option), value, option);
    await apply();
    const again = committed();
    assert.equal(again.serverport, '502');
    assert.equal(again.maxconn, '4');
    assert.equal(again.maxtry, '2');
    assert.equal(again.serveraddr, '0.0.0.0');
    assert.equal(again.conntimeout, undefined);
  });

  it('passes the values its checks allow, which the gateway reads its own way', async () => {
    // 1.5 passes the range checks and 0502 the port check; the gateway
    // ignores the decimals (0, then the least it takes), reads 0502 as
    // octal 322 and takes the negative pause up to its least.
    await open();
    await page.check(flag());
    await page.fill(id('maxconn'), '1.5');
    await page.fill(id('maxtry'), '1.5');
    await page.fill(id('serverport'), '0502');
    await page.fill(id('rqstpause'), '-5');
    await page.fill(id('respwait'), '-1');
    await apply();
    const stored = committed();
    assert.equal(stored.maxconn, '1.5');
    assert.equal(stored.serverport, '0502');
    assert.equal(stored.rqstpause, '-5');
    assert.deepEqual(await waitPoll(322, 1), [0]);
    const text = log();
    assert.match(text, /maxconn 0 is outside 1 to 128: using 1/);
    assert.match(text, /rqstpause -5 is outside 1 to 10000: using 1/);
    assert.match(text, /respwait -1 is outside 1 to 10000: using 1/);
    assert.match(text, /at most 1 clients, 0 retries/);
  });

  const refused = [
    ['serverport', '65536'], ['serverport', 'http'], ['maxconn', '33'], ['maxconn', '0'], ['maxtry', '4'],
    ['conntimeout', '1.5'], ['rqstpause', 'ten'], ['respwait', '2s'], ['serveraddr', '300.1.1.1'], ['serveraddr', 'localhost'],
  ];
  for (const [option, value] of refused) {
    it(`refuses ${option} "${value}" and stores nothing of the form`, async () => {
      await open();
      await page.check(flag());
      await page.fill(id(option === 'maxtry' ? 'maxconn' : 'maxtry'), '1');
      await page.fill(id(option), value);
      assert.match(await page.getAttribute(id(option), 'class'), /cbi-input-invalid/);
      await apply();
      assert.match(await page.textContent('.cbi-form-error'), /invalid/);
      assert.match(await page.getAttribute(`[id="cbi-${PKG}-${section}-${option}"]`, 'class'), /cbi-value-error/);
      assert.equal(router.changes(sid, PKG), '');
      assert.equal(router.sh(`cat /etc/config/${PKG}`), shipped);
    });
  }

  it('shows a stored device it does not offer as Serial Port 1, and saving writes /dev/ttyS0', async () => {
    router.sh(`uci set ${PKG}.${section}.ttyport=/dev/ttyUSB1 && uci set ${PKG}.${section}.ttymode=7E1 && uci commit ${PKG}`);
    await open();
    assert.equal(await shown('ttyport'), 'Serial Port 1');
    assert.equal(await shown('ttymode'), '8-N-1');
    await apply();
    assert.equal(committed().ttyport, '/dev/ttyS0');
    assert.equal(committed().ttymode, '8N1');
  });

  it('with the USB converter chosen and none attached, the gateway ends at start and is started again', async () => {
    await open();
    await page.check(flag());
    await page.selectOption(id('ttyport'), '/dev/ttyUSB0');
    await apply();
    const failures = () => (log().match(/cannot start: cannot open \/dev\/ttyUSB0: No such file or directory/g) || []).length;
    await waitFor(() => failures() >= 2, 20000, 'a restart after the failed start');
    assert.equal(poll(1502), null);
  });

  it('shows two gateway sections one after the other; the gateway takes the last', async () => {
    router.sh(`n=$(uci add ${PKG} modbus_rtu_to_tcp) && uci set ${PKG}.$n.serverport=1504 && ` +
      `uci set ${PKG}.$n.ttyport=/dev/ttyS0 && uci set ${PKG}.$n.ttyspeed=115200 && uci set ${PKG}.$n.maxconn=2 && ` +
      `uci set ${PKG}.$n.respwait=500 && uci set ${PKG}.$n.rqstpause=10 && uci set ${PKG}.global.enabled=1 && uci commit ${PKG}`);
    const [first, second] = router.sections(PKG, 'modbus_rtu_to_tcp');
    await open();
    assert.equal(await shown('serverport', first), '1502');
    assert.equal(await shown('serverport', second), '1504');
    assert.equal(await page.$$eval('legend', (ls) => ls.length), 2, 'no heading between them');
    await apply();
    assert.deepEqual(await waitPoll(1504, 1), [0]);
    assert.equal(poll(1502), null);
  });

  it('shows no switch without the global section, and the empty notice without a gateway section', async () => {
    router.sh(`printf "config modbus_rtu_to_tcp\\n\\toption serverport '1502'\\n" > /etc/config/${PKG}`);
    await open();
    assert.equal(await page.$(flag()), null);
    assert.doesNotMatch(await page.textContent('.cbi-map'), /Enable\/ Disable/);
    router.sh(`printf "config global 'global'\\n\\toption enabled '0'\\n" > /etc/config/${PKG}`);
    await open();
    assert.notEqual(await page.$(flag()), null);
    assert.match(await page.textContent('.cbi-map'), /This section contains no values yet/);
    assert.equal(await page.$('.cbi-section input[type=submit][name^="cbi.cts"]'), null, 'no Add button');
    // A switch without its option starts checked, and saving writes "1".
    router.sh(`printf "config global 'global'\\n" > /etc/config/${PKG}`);
    await open();
    assert.equal(await page.isChecked(flag()), true);
    await submit(page, 'input[name="cbi.save"]');
    assert.match(router.changes(sid, PKG), /global\.enabled='1'/);
  });
});
