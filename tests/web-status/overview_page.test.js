'use strict';
// The framework's Status, Overview page itself, with boxes of the test's own
// beside the system's: file-name order, one titled section per box, load
// then render at every poll cycle, content replaced, nothing left as it was,
// a broken box skipped.
const { test, describe, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Router, browser, openOverview } = require('./status_page.js');

const INCLUDE = '/www/luci-static/resources/view/status/include';

// Counts its cycles; load and render leave their order in window.boxLog.
const COUNTER = `'use strict';
'require baseclass';
return baseclass.extend({
	title: 'Counter',
	load: function() {
		window.boxLog = window.boxLog || [];
		window.cycles = (window.cycles || 0) + 1;
		window.boxLog.push(['load', window.cycles, performance.now()]);
		return window.cycles;
	},
	render: function(n) {
		window.boxLog.push(['render', n, performance.now()]);
		return E('p', { 'class': 'counter' }, 'cycle ' + n);
	}
});`;

// Content in odd cycles only.
const BLINKER = `'use strict';
'require baseclass';
return baseclass.extend({
	title: 'Blinker',
	load: function() { return window.cycles; },
	render: function(n) { return (n % 2) ? E('p', { 'class': 'blink' }, 'shown in cycle ' + n) : null; }
});`;

const NOTHING = `'use strict';
'require baseclass';
return baseclass.extend({ title: 'Nothing', load: function() { return null; }, render: function() { return null; } });`;

const BROKEN = `'use strict';
'require baseclass';
return baseclass.extend({ title: 'Broken', load: function() { return 1 }, render: function( { } });`;

describe('Status, Overview page', () => {
  let router, context, page;
  before(async () => {
    router = await Router.boot();
    router.writeFile(`${INCLUDE}/05_counter.js`, COUNTER);
    router.writeFile(`${INCLUDE}/27_blinker.js`, BLINKER);
    router.writeFile(`${INCLUDE}/30_nothing.js`, NOTHING);
    router.writeFile(`${INCLUDE}/40_broken.js`, BROKEN);
    context = await browser();
    page = await openOverview(context, router);
  });
  after(async () => {
    await context?.close();
    await router?.stop();
  });

  test('one titled section per box, in file-name order; a broken box is left out', async () => {
    await page.waitForSelector('#status-05_counter .counter', { state: 'visible', timeout: 15000 });
    const sections = await page.$$eval('#view .cbi-section', (l) => l.map((s) => [s.id, s.querySelector('h3').textContent]));
    assert.deepEqual(sections, [
      ['status-05_counter', 'Counter'], ['status-10_system', 'System'], ['status-25_qmi', 'Cellular Networks'],
      ['status-27_blinker', 'Blinker'], ['status-30_nothing', 'Nothing'],
    ]);
    assert.equal(await page.isVisible('#status-30_nothing'), false);
    assert.equal(await page.isVisible('#status-25_qmi'), false);
  });

  test('every cycle loads then renders; content replaces the last, nothing leaves it', async () => {
    await page.waitForFunction(() => window.cycles >= 4, null, { timeout: 30000 });
    const log = await page.evaluate(() => window.boxLog);
    for (let i = 0; i + 1 < log.length; i += 2) {
      assert.deepEqual([log[i][0], log[i + 1][0]], ['load', 'render']);
      assert.equal(log[i][1], log[i + 1][1]);
    }
    const loads = log.filter((e) => e[0] === 'load').map((e) => e[2]);
    for (let i = 1; i < loads.length; i++)
      assert.ok(loads[i] - loads[i - 1] >= 4900, `cycle gap ${loads[i] - loads[i - 1]} ms`);
    const cycle = await page.evaluate(() => window.cycles);
    assert.deepEqual(await page.$$eval('#status-05_counter .counter', (l) => l.map((p) => p.textContent)),
      [`cycle ${cycle}`]);
    // The blinker's content of the last odd cycle stays through the even ones.
    const lastOdd = cycle % 2 ? cycle : cycle - 1;
    assert.deepEqual(await page.$$eval('#status-27_blinker .blink', (l) => l.map((p) => p.textContent)),
      [`shown in cycle ${lastOdd}`]);
    assert.equal(await page.isVisible('#status-27_blinker'), true);
    assert.equal(await page.isVisible('#status-30_nothing'), false);
  });
});
