'use strict';
// The browser-side client library's modules the pages build on (validation,
// uci, form, network), driven inside a logged-in page of the simulated
// router, with what they stage checked on the router itself.
const { test: nodeTest, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Router, browser, openOverview, waitFor } = require('./status_page.js');

// A page call that never settles (once the session-expired prompt shows, no
// reply reaches the page) fails its own test, and the routers still stop.
const test = (name, fn) => nodeTest(name, { timeout: 120000 }, fn);

const WEBTEST = `
config general 'main'
	option name 'first'
	option port '80'
	list dns '192.168.1.1'
	list dns '10.0.0.1'

config rule
	option target 'ACCEPT'

config rule
	option target 'DROP'
`;

const NETWORK = `
config interface 'loopback'
	option device 'lo'
	option proto 'static'

config interface 'lan'
	option device 'eth0'
	option proto 'static'

config interface 'LTE1'
	option proto 'cellular'
	option device '/dev/ttyUSB2'
	option pdptype 'IP'
	option roaming '2'
	option keepalive '5,10'
`;

describe('client library', () => {
  let router, context, page, sid;
  before(async () => {
    router = await Router.boot();
    router.writeFile('/etc/config/webtest', WEBTEST);
    router.writeFile('/etc/config/network', NETWORK);
    context = await browser();
    page = await openOverview(context, router);
    sid = await page.evaluate(() => L.env.sessionid);
  });
  after(async () => {
    await context?.close();
    await router?.stop();
  });

  // The session's staged view of one option on the router.
  const staged = (key) => {
    try {
      return router.sh(`uci -q -P /var/run/rpcd/uci-${sid} get ${key}`).replace(/\n$/, '');
    } catch (e) {
      return null;
    }
  };
  const revert = (pkg) => router.sh(`rm -rf /var/run/rpcd/uci-${sid}/${pkg}`);

  test('text formats', async () => {
    const cases = [
      ['%s-%s', ['a', undefined], 'a-'], ['%d', ['12.7'], '12'], ['%05d', [42], '00042'], ['%-4s|', ['ab'], 'ab  |'],
      ['%.2f, %.2f', [0.125, 2], '0.13, 2.00'], ['%x %X %o', [255, 255, 8], 'ff FF 10'], ['100%%', [], '100%'],
      ['%t', [0], '0h 0m 0s'], ['%t', [3599], '0h 59m 59s'], ['%t', [90061], '1d 1h 1m 1s'], ['%.3s', ['abcdef'], 'abc'],
    ];
    const results = await page.evaluate((list) => list.map(([fmt, args]) => fmt.format(...args)), cases);
    cases.forEach(([fmt, args, expected], i) => assert.equal(results[i], expected, `${fmt} ${JSON.stringify(args)}`));
  });

  test('poll loop: a cycle starts only after the last one has finished', async () => {
    const starts = await page.evaluate(() => new Promise((resolve) => {
      const seen = [];
      let running = false;
      const slow = () => {
        if (running) seen.push('overlap');
        running = true;
        seen.push(performance.now());
        if (seen.length === 3) { L.poll.remove(slow); resolve(seen); }
        return new Promise((done) => setTimeout(() => { running = false; done(); }, 1200));
      };
      L.poll.add(slow, 1);
    }));
    assert.equal(starts.includes('overlap'), false);
    for (let i = 1; i < starts.length; i++)
      assert.ok(starts[i] - starts[i - 1] >= 2100, `gap ${starts[i] - starts[i - 1]} ms`);
  });

  test('awaitReconnect moves to the first address that answers, from 5 s on', async () => {
    const waiting = await context.newPage();
    await waiting.goto(router.base + '/cgi-bin/luci/admin/status/overview');
    await waiting.waitForSelector('#status-10_system', { state: 'attached' });
    const host = new URL(router.base).host;
    const started = Date.now();
    await waiting.evaluate(async (h) => (await L.require('ui')).awaitReconnect('127.0.0.1:1', h), host);
    await waiting.waitForURL((url) => url.href === router.base + '/', { timeout: 20000, waitUntil: 'commit' });
    assert.ok(Date.now() - started >= 5000, `moved after ${Date.now() - started} ms`);
    // The landing page sends the browser on into the interface; a tab closed
    // while that navigation is under way may never finish closing.
    await waiting.waitForURL(router.base + '/cgi-bin/luci/', { timeout: 60000 });
    await waiting.close();
  });

  test('datatype expressions', async () => {
    const cases = [
      ['uinteger', '0', true], ['uinteger', '17', true], ['uinteger', '-1', false], ['uinteger', '1.5', false],
      ['uinteger', 'abc', false], ['integer', '-3', true], ['integer', '3x', false],
      ['min(1)', '1', true], ['min(1)', '0', false], ['min(1)', '0.5', false], ['min(1)', 'x', false],
      ['max(10)', '10', true], ['max(10)', '11', false], ['range(1,10)', '5', true], ['range(1,10)', '11', false],
      ['port', '65535', true], ['port', '65536', false], ['port', '-1', false],
      ['ip4addr', '192.168.1.1', true], ['ip4addr', '192.168.1.256', false], ['ip4addr', '192.168.1.0/24', true],
      ['ip4addr', '192.168.1.0/255.255.255.0', true], ['ip4addr', '192.168.1.0/255.0.255.0', false],
      ['ip4addr(1)', '192.168.1.0/24', false], ['ip4addr', '1.2.3', false],
      ['ip6addr', '::1', true], ['ip6addr', 'fe80::1:2', true], ['ip6addr', '2001:db8::/32', true],
      ['ip6addr', '::ffff:1.2.3.4', true], ['ip6addr', '1:2:3:4:5:6:7:8', true], ['ip6addr', '1:2:3:4:5:6:7', false],
      ['ip6addr', '1::2::3', false], ['ip6addr', '12345::', false],
      ['ipaddr', '10.0.0.1', true], ['ipaddr', 'fe80::1', true], ['ipaddr', 'router', false],
      ['hostname', 'router.lan', true], ['hostname', '-bad', false], ['hostname', '1.2.3.4', false],
      ['host', 'router', true], ['host', '10.1.1.1', true], ['host', 'a b', false],
      ['string', 'anything at all', true],
      ['rangelength(2,4)', 'ab', true], ['rangelength(2,4)', 'abcde', false], ['rangelength(2,4)', 'a', false],
      ['list(ipaddr)', '1.1.1.1 2.2.2.2', true], ['list(ipaddr)', '1.1.1.1 x', false],
      ["or(ipaddr,'auto')", 'auto', true], ["or(ipaddr,'auto')", 'auto2', false], ['or(port,hostname)', 'h', true],
      ['and(uinteger,max(5))', '5', true], ['and(uinteger,max(5))', '6', false],
      ['neg(ipaddr)', '!10.0.0.1', true], ['neg(ipaddr)', '10.0.0.1', true], ['neg(ipaddr)', '!x', false],
      // Names the browser does not know: the router checks the whole expression.
      ["or(ipaddr,fieldvalidation('^[%%config]+$',0))", 'anything', true], ['list(netmask)', '1.2.3.4,x', true],
      ["lengthvalidation(0,7,'^[0-9]+[smhd]?$',0)", '12345678x', true],
    ];
    const results = await page.evaluate(async (list) => {
      const validation = await L.require('validation');
      return list.map(([type, value]) => {
        const input = document.createElement('input');
        input.value = value;
        return validation.create(input, type, false).validate();
      });
    }, cases);
    cases.forEach(([type, value, expected], i) => assert.equal(results[i], expected, `${type} "${value}"`));
  });

  test('a validated field marks itself and tells its listeners', async () => {
    const result = await page.evaluate(async () => {
      const validation = await L.require('validation');
      const input = document.createElement('input');
      const events = [];
      input.addEventListener('validation-failure', () => events.push('failure'));
      input.addEventListener('validation-success', () => events.push('success'));
      const v = validation.create(input, 'port', true, (value) => value === '22' ? 'not that one' : true);
      const out = [];
      for (const value of ['x', '', '22', '80']) {
        input.value = value;
        out.push([v.validate(), input.classList.contains('cbi-input-invalid'), v.error]);
      }
      return { out, events };
    });
    assert.deepEqual(result.out.map((r) => r.slice(0, 2)), [[false, true], [true, false], [false, true], [true, false]]);
    assert.equal(result.out[2][2], 'not that one');
    assert.deepEqual(result.events, ['failure', 'success', 'failure', 'success']);
  });

  test('uci: reading, local edits, save stages them, apply commits them', async () => {
    revert('webtest');
    const read = await page.evaluate(async () => {
      const uci = await L.require('uci');
      await uci.load('webtest');
      return {
        name: uci.get('webtest', 'main', 'name'),
        dns: uci.get('webtest', 'main', 'dns'),
        missing: uci.get('webtest', 'main', 'nothing'),
        firstTarget: uci.get_first('webtest', 'rule', 'target'),
        lastByIndex: uci.get('webtest', '@rule[-1]', 'target'),
        types: uci.sections('webtest').map((s) => s['.type']),
        section: uci.get('webtest', 'main')['.type'],
      };
    });
    assert.deepEqual(read, { name: 'first', dns: ['192.168.1.1', '10.0.0.1'], missing: undefined,
      firstTarget: 'ACCEPT', lastByIndex: 'DROP', types: ['general', 'rule', 'rule'], section: 'general' });

    const local = await page.evaluate(async () => {
      const uci = await L.require('uci');
      uci.set('webtest', 'main', 'name', 'second');
      uci.set('webtest', 'main', 'port', '');           // an empty text removes
      uci.unset('webtest', 'main', 'dns');
      const added = uci.add('webtest', 'rule');
      uci.set('webtest', added, 'target', 'REJECT');
      uci.add('webtest', 'general', 'extra');
      uci.set('webtest', 'extra', 'name', 'named');
      uci.remove('webtest', '@rule[0]');
      return {
        name: uci.get('webtest', 'main', 'name'), port: uci.get('webtest', 'main', 'port'),
        rules: uci.sections('webtest', 'rule').map((s) => s.target),
      };
    });
    assert.deepEqual(local, { name: 'second', port: null, rules: ['DROP', 'REJECT'] });
    // Nothing reaches the router before save.
    assert.equal(staged('webtest.main.name'), 'first');

    const afterSave = await page.evaluate(async () => {
      const uci = await L.require('uci');
      await uci.save();
      const changes = await uci.changes();
      return { rules: uci.sections('webtest', 'rule').map((s) => s.target), packages: Object.keys(changes),
        extra: uci.get('webtest', 'extra', 'name') };
    });
    assert.deepEqual(afterSave, { rules: ['DROP', 'REJECT'], packages: ['webtest'], extra: 'named' });
    assert.equal(staged('webtest.main.name'), 'second');
    assert.equal(staged('webtest.main.port'), null);
    assert.equal(staged('webtest.main.dns'), null);
    assert.equal(staged('webtest.extra'), 'general');
    assert.equal(staged('webtest.@rule[0].target'), 'DROP');
    assert.equal(staged('webtest.@rule[1].target'), 'REJECT');
    assert.equal(router.sh('uci get webtest.main.name').trim(), 'first');

    await page.evaluate(async () => (await L.require('uci')).apply());
    assert.equal(router.sh('uci get webtest.main.name').trim(), 'second');
    assert.equal(router.sh('uci -q get webtest.@rule[1].target').trim(), 'REJECT');
  });

  test('form: tabs, defaults, dependencies, datatypes and overrides, stored through save', async () => {
    router.writeFile('/etc/config/webtest', WEBTEST);
    revert('webtest');
    await page.evaluate(() => document.querySelectorAll('#test-form').forEach((n) => n.remove()));
    const rendered = await page.evaluate(async () => {
      const [form, uci] = await Promise.all([L.require('form'), L.require('uci')]);
      uci.unload('webtest');
      const m = new form.Map('webtest', 'Test form');
      const s = m.section(form.NamedSection, 'main', 'general', 'Main');
      s.tab('general', 'General Settings');
      s.tab('advanced', 'Advanced Settings');
      s.tab('empty', 'Nothing here');
      let o = s.taboption('general', form.Value, 'name', 'Name');
      o.rmempty = false;
      o = s.taboption('general', form.Value, 'port', 'Port');
      o.datatype = 'port';
      o = s.taboption('general', form.ListValue, 'mode', 'Mode');
      o.value('IPV4V6', 'IPv4/IPv6'); o.value('IP', 'IPv4'); o.default = 'IPV4V6';
      o = s.taboption('advanced', form.Flag, 'peerdns', 'Use DNS servers advertised by peer');
      o.default = o.enabled;
      o = s.taboption('advanced', form.DynamicList, 'dns', 'Custom DNS');
      o.datatype = 'ipaddr';
      o.depends('peerdns', '0');
      // Two views of one option, as "count interval".
      const writePair = function(sid) {
        const a = parseInt(this.map.lookupOption('_a', sid)[0].formvalue(sid), 10) || 0;
        const b = parseInt(this.map.lookupOption('_b', sid)[0].formvalue(sid), 10) || 1;
        if (a > 0) uci.set('webtest', sid, 'pair', '%d %d'.format(a, b));
        else uci.unset('webtest', sid, 'pair');
      };
      for (const [name, pos] of [['_a', 1], ['_b', 2]]) {
        o = s.taboption('advanced', form.Value, name, name);
        o.cfgvalue = (sid) => { const m = /^(\d+) (\d+)$/.exec(uci.get('webtest', sid, 'pair') || ''); return m ? m[pos] : null; };
        o.write = writePair; o.remove = writePair;
        o.datatype = 'uinteger';
      }
      o = s.taboption('general', form.DummyValue, '_info', 'Info');
      o.cfgvalue = () => '<b>text</b>';
      window.testMap = m;
      const node = await m.render();
      node.id = 'test-form';
      document.getElementById('view').appendChild(node);
      return {
        tabs: Array.from(node.querySelectorAll('.cbi-tabmenu > li'), (li) => li.textContent),
        mode: node.querySelector('[name="cbid.webtest.main.mode"]').value,
        dnsShown: !node.querySelector('#cbi-webtest-main-dns').classList.contains('hidden'),
        info: node.querySelector('#cbi-webtest-main-_info .cbi-value-field').innerHTML,
      };
    });
    assert.deepEqual(rendered.tabs, ['General Settings', 'Advanced Settings']);
    assert.equal(rendered.mode, 'IPV4V6');
    assert.equal(rendered.dnsShown, false);
    assert.equal(rendered.info, '<div id="cbid.webtest.main._info">&lt;b&gt;text&lt;/b&gt;</div>');

    // A user fills in the form.
    const form = page.locator('#test-form');
    await form.locator('.cbi-tabmenu a', { hasText: 'Advanced Settings' }).click();
    await form.locator('#cbi-webtest-main-peerdns input[type=checkbox]').uncheck();
    assert.equal(await form.locator('#cbi-webtest-main-dns').isVisible(), true);
    await form.locator('#cbi-webtest-main-dns input[type=text]').fill('9.9.9.9');
    await form.locator('#cbi-webtest-main-dns button.cbi-button-add').click();
    await form.locator('[name="cbid.webtest.main._a"]').fill('3');
    await form.locator('.cbi-tabmenu a', { hasText: 'General Settings' }).click();
    await form.locator('[name="cbid.webtest.main.port"]').fill('99999');
    assert.equal(await form.locator('[name="cbid.webtest.main.port"]').getAttribute('class'),
      'cbi-input-text cbi-input-invalid');

    // An invalid field keeps the whole form from being stored.
    const refused = await page.evaluate(() => window.testMap.save(null, true).then(() => 'saved', (e) => e.message));
    assert.match(refused, /Port/);
    assert.equal(staged('webtest.main.peerdns'), null);
    assert.equal(staged('webtest.main.mode'), null);

    await form.locator('[name="cbid.webtest.main.port"]').fill('');
    await form.locator('[name="cbid.webtest.main.name"]').fill('');
    const emptyRequired = await page.evaluate(() => window.testMap.save(null, true).then(() => 'saved', (e) => e.message));
    assert.match(emptyRequired, /Name/);

    await form.locator('[name="cbid.webtest.main.name"]').fill('<i>new</i>');
    assert.equal(await page.evaluate(() => window.testMap.save(null, true).then(() => 'saved', (e) => e.message)), 'saved');
    assert.equal(staged('webtest.main.name'), '<i>new</i>');
    assert.equal(staged('webtest.main.port'), null);       // emptied: removed
    assert.equal(staged('webtest.main.mode'), 'IPV4V6');   // the shown choice is stored
    assert.equal(staged('webtest.main.peerdns'), '0');     // not the default: written
    assert.equal(staged('webtest.main.dns'), '192.168.1.1 10.0.0.1 9.9.9.9');
    assert.equal(staged('webtest.main.pair'), '3 1');

    // Back to the default: the flag's option goes, and the hidden list with it.
    await form.locator('.cbi-tabmenu a', { hasText: 'Advanced Settings' }).click();
    await form.locator('#cbi-webtest-main-peerdns input[type=checkbox]').check();
    await form.locator('[name="cbid.webtest.main._a"]').fill('0');
    assert.equal(await page.evaluate(() => window.testMap.save(null, true).then(() => 'saved', (e) => e.message)), 'saved');
    assert.equal(staged('webtest.main.peerdns'), null);
    assert.equal(staged('webtest.main.dns'), null);
    assert.equal(staged('webtest.main.pair'), null);
    await page.evaluate(() => document.getElementById('test-form').remove());
  });

  test('form: typed sections list, add and remove sections', async () => {
    router.writeFile('/etc/config/webtest', WEBTEST);
    revert('webtest');
    await page.evaluate(() => document.querySelectorAll('#test-form').forEach((n) => n.remove()));
    await page.evaluate(async () => {
      const [form, uci] = await Promise.all([L.require('form'), L.require('uci')]);
      uci.unload('webtest');
      const m = new form.Map('webtest');
      const s = m.section(form.TypedSection, 'rule', 'Rules');
      s.anonymous = true;
      s.addremove = true;
      const o = s.option(form.ListValue, 'target', 'Target');
      o.value('ACCEPT'); o.value('DROP'); o.value('REJECT');
      window.testMap = m;
      const node = await m.render();
      node.id = 'test-form';
      document.getElementById('view').appendChild(node);
    });
    const form = page.locator('#test-form');
    const targets = () => form.locator('select').evaluateAll((l) => l.map((s) => s.value));
    assert.deepEqual(await targets(), ['ACCEPT', 'DROP']);
    await form.locator('.cbi-section-create button').click();
    await form.locator('.cbi-section-item').first().locator('.cbi-button-remove').click();
    assert.deepEqual(await targets(), ['DROP', 'ACCEPT']);
    await form.locator('select').last().selectOption('REJECT');
    assert.equal(await page.evaluate(() => window.testMap.save(null, true).then(() => 'saved', (e) => e.message)), 'saved');
    assert.equal(staged('webtest.@rule[0].target'), 'DROP');
    assert.equal(staged('webtest.@rule[1].target'), 'REJECT');
    assert.equal(staged('webtest.@rule[2]'), null);
    await page.evaluate(() => document.getElementById('test-form').remove());
  });

  test('form: choices a field adds when it loads, a required field with choices', async () => {
    router.sh('touch /dev/ttyUSB2 /dev/ttyUSB3 /dev/cdc-wdm0');
    revert('network');
    await page.evaluate(async () => {
      document.querySelectorAll('#test-form').forEach((n) => n.remove());
      const [form, fs] = await Promise.all([L.require('form'), L.require('fs')]);
      const m = new form.Map('network');
      const s = m.section(form.NamedSection, 'LTE1', 'interface');
      const o = s.option(form.Value, 'device', 'Modem device');
      o.rmempty = false;
      o.load = function(sid) {
        return fs.list('/dev/').then((entries) => {
          entries.map((e) => e.name).filter((n) => /^tty[A-Z]/.test(n)).sort()
            .forEach((n) => this.value('/dev/' + n));
          return form.Value.prototype.load.apply(this, [sid]);
        });
      };
      window.testMap = m;
      const node = await m.render();
      node.id = 'test-form';
      document.getElementById('view').appendChild(node);
    });
    const field = page.locator('#test-form [name="cbid.network.LTE1.device"]');
    const choices = () => page.locator('#test-form datalist option').evaluateAll((l) => l.map((o) => o.value));
    assert.equal(await field.inputValue(), '/dev/ttyUSB2');
    assert.deepEqual(await choices(), ['/dev/ttyUSB2', '/dev/ttyUSB3']);
    await field.fill('/dev/ttyUSB9');   // any typed path
    const save = () => page.evaluate(() => window.testMap.save(null, true).then(() => 'saved', (e) => e.message));
    assert.equal(await save(), 'saved');
    assert.equal(staged('network.LTE1.device'), '/dev/ttyUSB9');
    assert.deepEqual(await choices(), ['/dev/ttyUSB2', '/dev/ttyUSB3']);
    await field.fill('');
    assert.match(await save(), /Modem device/);
    assert.equal(staged('network.LTE1.device'), '/dev/ttyUSB9');
    await page.evaluate(() => document.getElementById('test-form').remove());
  });

  test('a view with a form: its footer buttons store, apply and reset the form', async () => {
    router.writeFile('/etc/config/webtest', WEBTEST);
    revert('webtest');
    const viewPage = await context.newPage();
    await viewPage.goto(router.base + '/cgi-bin/luci/admin/status/overview');
    await viewPage.waitForSelector('#status-10_system', { state: 'attached' });
    await viewPage.evaluate(async () => {
      L.poll.stop();
      const [form, uci] = await Promise.all([L.require('form'), L.require('uci')]);
      uci.unload('webtest');
      const View = L.view.extend({
        render: function() {
          const m = new form.Map('webtest', 'Test view');
          const s = m.section(form.NamedSection, 'main', 'general');
          s.option(form.Value, 'name', 'Name');
          return m.render();
        }
      });
      await View.instantiate([]);
    });
    const name = viewPage.locator('#view [name="cbid.webtest.main.name"]');
    assert.deepEqual(await viewPage.$$eval('#view .cbi-page-actions button', (l) => l.map((b) => b.textContent)),
      ['Save & Apply', 'Save', 'Reset']);
    await name.fill('from the view');
    await viewPage.click('#view .cbi-page-actions .cbi-button-save');
    await waitFor(() => staged('webtest.main.name') === 'from the view', 10000, 'the staged name');
    await name.fill('not kept');
    await viewPage.click('#view .cbi-page-actions .cbi-button-reset');
    await viewPage.waitForFunction(() =>
      document.querySelector('#view [name="cbid.webtest.main.name"]').value === 'from the view');
    await viewPage.click('#view .cbi-page-actions .cbi-button-apply');
    await viewPage.waitForSelector('.alert-message', { timeout: 10000 });
    assert.equal(router.sh('uci get webtest.main.name').trim(), 'from the view');
    await viewPage.close();
  });

  test('network: protocol classes registered by modules, interfaces seen through them', async () => {
    const result = await page.evaluate(async () => {
      const network = await L.require('network');
      // the router's own protocol modules load with the handler list; the
      // class registered here after them takes the name over
      const handlers = Object.keys(await network.getProtocolHandlers()).sort();
      const proto = network.registerProtocol('cellular', {
        getI18n: () => 'Cellular Modem',
        getIfname() { return this._ubus('l3_device') || 'cellular-%s'.format(this.sid); },
        getOpkgPackage: () => 'comgt',
        isFloating: () => true,
        isVirtual: () => true,
        getDevices: () => null,
        containsDevice(name) { return name === this.getIfname(); },
      });
      network.registerPatternVirtual(/^cellular-.+$/);
      const lte = await network.getNetwork('LTE1');
      const lan = await network.getNetwork('lan');
      const all = await network.getNetworks();
      return {
        isClass: lte instanceof proto && lte instanceof network.Protocol,
        proto: lte.getProtocol(), label: lte.getI18n(), ifname: lte.getIfname(), pkg: lte.getOpkgPackage(),
        floating: lte.isFloating(), virtual: lte.isVirtual(), devices: lte.getDevices(),
        contains: [lte.containsDevice('cellular-LTE1'), lte.containsDevice('cellular-LTE2')],
        installed: lte.isInstalled(), roaming: lte.get('roaming'),
        lanProto: lan.getProtocol(), lanLabel: lan.getI18n(), lanDevices: lan.getDevices(),
        lanIfname: lan.getIfname(), missing: await network.getNetwork('nothing'),
        names: all.map((n) => n.getName()),
        virtualName: network.isVirtualIfname('cellular-LTE1'), bareName: network.isVirtualIfname('cellular-'),
        handlers,
        feature: typeof L.hasSystemFeature('ipv6'),
      };
    });
    assert.deepEqual(result, {
      isClass: true, proto: 'cellular', label: 'Cellular Modem', ifname: 'cellular-LTE1', pkg: 'comgt',
      floating: true, virtual: true, devices: null, contains: [true, false],
      // The network manager reports its built-in protocols and the handlers in /lib/netifd/proto.
      installed: true, roaming: '2',
      lanProto: 'static', lanLabel: 'Static address', lanDevices: ['eth0'], lanIfname: 'eth0', missing: null,
      names: ['lan', 'LTE1'], virtualName: true, bareName: false, handlers: ['cellular', 'none', 'qmi', 'static'],
      feature: 'boolean',
    });
  });
});
