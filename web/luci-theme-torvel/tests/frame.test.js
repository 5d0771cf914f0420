'use strict';
// The Torvel page frame as the router sends it and as the browser shows it:
// the document head, the elements the style sheet and the client library
// address, the login page, the warnings and the host name.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { shownColour } = require('./png.js');
const { browser } = require(path.join(__dirname, '../../../tests/lib/browser-router.js'));
const { loggedIn, openPage, rawPage } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

// What the page head appends to the files browsers cache, fixed by the theme.
const VERSION = '?v=git-20.169.33769-9e01c18';

// The head of a page as sent, one line per element.
function headOf(html) {
  const head = html.slice(html.indexOf('<head>'), html.indexOf('</head>'));
  const lines = [];
  for (const m of head.matchAll(/<(meta|title|link|script|style)\b([^>]*)>/g)) {
    const attrs = Object.fromEntries([...m[2].matchAll(/([\w-]+)="([^"]*)"/g)].map((a) => [a[1], a[2]]));
    if (m[1] === 'meta') lines.push(attrs.charset ? `meta charset ${attrs.charset}` : `meta ${attrs.name} ${attrs.content}`);
    else if (m[1] === 'link') lines.push(`link ${attrs.rel} ${attrs.href}`);
    else if (m[1] === 'script') lines.push(attrs.src ? `script ${attrs.src}` : 'script');
    else lines.push(m[1]);
  }
  return lines;
}

const textOf = (page, selector) => page.$eval(selector, (e) => e.textContent.trim());

describe('page frame', () => {
  let router, context, close, hostname;

  before(async () => {
    let page;
    ({ router, context, page, close } = await loggedIn());
    await page.close(); // each test opens the pages it looks at
    hostname = router.sh('cat /proc/sys/kernel/hostname').trim();
  });

  after(async () => { await close?.(); });

  it('sends the document head in order, with the fixed version on the cached files', async () => {
    const page = await rawPage(router, 'admin/status/overview', context);
    assert.equal(page.status, 200);
    assert.match(page.type, /^text\/html/);
    assert.match(page.body, /^\s*<!DOCTYPE html>\s*<html lang="en">/);
    assert.deepEqual(headOf(page.body), [
      'meta charset utf-8',
      'title',
      'meta viewport width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=0',
      'meta apple-mobile-web-app-capable yes',
      'meta mobile-web-app-capable yes',
      'meta theme-color #09c',
      'meta msapplication-tap-highlight no',
      'meta msapplication-TileColor #09c',
      `meta application-name ${hostname} - LuCI`,
      `meta apple-mobile-web-app-title ${hostname} - LuCI`,
      `link stylesheet /luci-static/torvel/cascade.css${VERSION}`,
      'link shortcut icon /luci-static/torvel/favicon.ico',
      `script /cgi-bin/luci/admin/translations/en${VERSION}`,
      `script /luci-static/resources/cbi.js${VERSION}`,
      `script /luci-static/resources/xhr.js${VERSION}`,
      'script',
    ]);
    assert.match(page.body, new RegExp(`<title>${hostname} - Overview</title>`));
    // the page script and jQuery come last, after the dispatched path
    const tail = [...page.body.slice(page.body.lastIndexOf('</footer>')).matchAll(/<script\b([^>]*)>([^<]*)/g)]
      .map((m) => m[1].trim() || m[2].trim());
    assert.deepEqual(tail, [
      'var luciLocation = ["admin","status","overview"];',
      `src="/luci-static/torvel/js/jquery.min.js${VERSION}"`,
      `src="/luci-static/torvel/js/script.js${VERSION}"`,
    ]);
  });

  it('builds the frame with every id and class the style sheet and the client library address', async () => {
    const page = await openPage(context, router, 'admin/status/overview');
    const once = [
      'html[lang="en"]',
      'body.lang_en.Overview.logged-in.node-admin-status[data-page="admin-status-overview"]',
      'body > header > .fill > .container > span.showSide:empty + a#logo + a.brand + div.status#indicators',
      'a#logo[href="/cgi-bin/luci/admin/status/overview"] > img[src="/luci-static/torvel/brand.png"][alt="QUIL"]',
      'a.brand[href="#"]',
      'body > header + .main > .loading + #mainmenu.main-left + .main-right',
      '.main > .loading > span > div.loading-img',
      '.main-right > .darkMask + #maincontent > .container + footer.mobile-hide',
      '#maincontent > .container > .alert-message.warning + noscript + #tabmenu',
      'footer > a + ul.breadcrumb.pull-right#modemenu',
      '#maincontent > .container #view',
    ];
    for (const selector of once)
      assert.equal((await page.$$(selector)).length, 1, selector);
    assert.equal(await textOf(page, '.main > .loading'), 'Collecting data...');
    assert.equal(await textOf(page, 'a.brand'), hostname);
    assert.equal(await textOf(page, 'footer > a'), 'Powered by Torvel Quil Platform');
    assert.match(await page.getAttribute('footer > a', 'href'), /^https:\/\//);
    assert.equal(await page.isVisible('#mainmenu'), true);
    assert.equal(await page.isVisible('#modemenu'), false, 'one mode: no mode menu');
    assert.deepEqual(await page.evaluate(() => luciLocation), ['admin', 'status', 'overview']);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  it('embeds no menu tree without a login and marks the login page', async () => {
    const sent = await rawPage(router, 'admin/services/sms');
    assert.equal(sent.status, 403);
    assert.match(sent.body, /var menu = \{\};/);
    for (const word of ['Administration', 'auto-reboot', '"children"'])
      assert.equal(sent.body.includes(word), false, word);

    const visitor = await browser();
    try {
      const page = await openPage(visitor, router, 'admin/services/sms');
      assert.equal(await page.getAttribute('body', 'class'), 'lang_en node-main-login');
      assert.equal(await page.getAttribute('body', 'data-page'), 'admin-services-sms');
      assert.equal(await page.getAttribute('#logo', 'href'), '#');
      for (const empty of ['#mainmenu', '#modemenu', '#tabmenu']) {
        assert.equal(await page.isVisible(empty), false, empty);
        assert.equal(await page.$eval(empty, (e) => e.children.length), 0, empty);
      }
      assert.deepEqual(await page.evaluate(() => luciLocation), ['Main', 'Login']);
      assert.equal(await page.title(), hostname, 'no page title without a dispatched page');
      assert.ok(await page.$('#luci_password'));
      assert.deepEqual(page.errors, []);
    } finally {
      await visitor.close();
    }
  });

  it('names the page in the body classes and the title, without its markup', async () => {
    router.addMenu('theme-frame', {
      'admin/status/graphs': { title: 'Real <i>Time</i> Graphs', order: 50, action: { type: 'view', path: 'status/index' } },
    });
    try {
      const page = await openPage(context, router, 'admin/status/graphs');
      const classes = (await page.getAttribute('body', 'class')).split(' ');
      for (const c of ['Real', 'Time', 'Graphs', 'logged-in', 'node-admin-status']) assert.ok(classes.includes(c), c);
      assert.equal(classes.some((c) => c.includes('<') || c.includes('i>')), false);
      assert.equal(await page.title(), `${hostname} - Real Time Graphs`);
      await page.close();
    } finally {
      router.removeMenu('theme-frame');
    }
  });

  it('warns of the missing root password, with the password page when there is one', async () => {
    const warning = '#maincontent > .container > .alert-message.warning';
    let page = await openPage(context, router, 'admin/status/overview');
    assert.equal(await textOf(page, `${warning} > h4`), 'No password set!');
    assert.equal(await textOf(page, `${warning} > p`),
      'There is no password set on this router. Please configure a root password to protect the web interface and enable SSH.');
    assert.equal(await page.$(`${warning} a`), null, 'no password page, no link');
    await page.close();

    router.addMenu('theme-password', {
      'admin/system/admin': { title: 'Administration', order: 2, action: { type: 'view', path: 'status/index' } },
    });
    try {
      page = await openPage(context, router, 'admin/status/overview');
      assert.equal(await page.getAttribute(`${warning} > .right > a.btn`, 'href'), '/cgi-bin/luci/admin/system/admin');
      assert.equal(await textOf(page, `${warning} > .right > a.btn`), 'Go to password configuration...');
      await page.close();
    } finally {
      router.removeMenu('theme-password');
    }
  });

  it('shows the JavaScript warning, and only the top bar above the overlay, without scripts', async () => {
    const visitor = await browser();
    try {
      const page = await visitor.newPage();
      const cdp = await visitor.newCDPSession(page);
      await cdp.send('Emulation.setScriptExecutionDisabled', { value: true });
      await page.goto(`${router.base}/cgi-bin/luci/`);
      const noscript = '#maincontent > .container > noscript > .alert-message.warning';
      assert.equal(await textOf(page, `${noscript} > h4`), 'JavaScript required!');
      assert.equal(await textOf(page, `${noscript} > p`),
        'You must enable JavaScript in your browser or LuCI will not work properly.');
      assert.equal(await page.isVisible('.main > .loading'), true);
      // the bar lies above the overlay, which hides the rest of the page
      assert.equal(await shownColour(page, 600, 20), 'rgb(32, 56, 100)', 'the top bar');
      assert.equal(await shownColour(page, 600, 400), 'rgb(240, 240, 240)', 'the overlay');
    } finally {
      await visitor.close();
    }
  });

  describe('page script on a page of its own', () => {
    // A page with what the page script touches up, and content that the
    // page adds after the script has run.
    const TEMPLATE = `<% css = ".fixture-style { color: rgb(1, 2, 3) } </style><b id='escaped'>x</b>" %>
<%+header%>
<fieldset class="cbi-section fixture-style" id="fixture">
	<legend>Legend &lt;b&gt;one&lt;/b&gt;</legend>
	<div class="cbi-section-descr" id="descr-empty">
	</div>
	<div class="cbi-section-descr" id="descr-text">Has text</div>
	<table class="table">
		<tr class="tr cbi-section-table-titles" id="titles-empty"><th class="th"> </th></tr>
		<tr class="tr cbi-section-table-descr" id="descr-row"><th class="th">Described</th></tr>
	</table>
	<input type="text" id="plain" size="20">
	<input type="button" class="cbi-button cbi-button-up" value="Up" id="up">
	<input type="button" class="cbi-button cbi-button-down" value="Down" id="down">
	<button type="button" id="counter" onclick="window.clicks = (window.clicks || 0) + 1">Count</button>
</fieldset>
<script>
document.addEventListener('luci-loaded', function() {
	setTimeout(function() {
		var f = document.getElementById('fixture');
		f.insertAdjacentHTML('beforeend', '<legend id="late">Late</legend><input id="late-input" size="5">');
	}, 0);
});
</script>
<%+footer%>`;

    before(() => {
      router.sh('mkdir -p /usr/lib/lua/luci/view/theme-test && cat > /usr/lib/lua/luci/view/theme-test/touchups.htm', TEMPLATE);
      router.addMenu('theme-touchups', {
        'admin/status/touchups': { title: 'Touch-ups', order: 60, action: { type: 'template', path: 'theme-test/touchups' } },
      });
    });
    after(() => router.removeMenu('theme-touchups'));

    it('takes the page\'s style text and touches up legends, empty descriptions, inputs and sort buttons present at load, not later content', async () => {
      const page = await openPage(context, router, 'admin/status/touchups');
      await page.waitForSelector('#late-input', { state: 'attached' });
      const got = await page.evaluate(() => {
        const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
        const after = document.querySelector('#fixture > legend').nextElementSibling;
        return {
          panelTitle: [after.className, after.textContent, after.children.length],
          shown: ['descr-empty', 'descr-text', 'titles-empty', 'descr-row'].map(shown),
          sizes: ['plain', 'up', 'late-input'].map((id) => document.getElementById(id).getAttribute('size')),
          sortValues: [document.getElementById('up').value, document.getElementById('down').value],
          late: document.querySelectorAll('#late + .panel-title').length,
          pageStyle: [document.querySelectorAll('head > style').length, !!document.getElementById('escaped'),
            getComputedStyle(document.getElementById('fixture')).color],
        };
      });
      assert.deepEqual(got, {
        panelTitle: ['panel-title', 'Legend <b>one</b>', 0],
        shown: [false, true, false, true],
        sizes: ['0', '0', '5'],
        sortValues: ['__', '__'],
        late: 0,
        pageStyle: [1, false, 'rgb(1, 2, 3)'],
      });
      await page.close();
    });

    it('initialises once: a second luci-loaded adds no menus and no handlers', async () => {
      const page = await openPage(context, router, 'admin/status/touchups');
      await page.evaluate(() => document.dispatchEvent(new CustomEvent('luci-loaded')));
      assert.equal(await page.$$eval('#mainmenu > ul.nav', (l) => l.length), 1);
      assert.equal(await page.$$eval('.panel-title', (l) => l.length), 1);
      // one click still opens a group and a second one closes it again
      const services = '#mainmenu .menu >> text=Services';
      const shown = () => page.$$eval('#mainmenu .slide > a.menu', (hs) =>
        hs.find((a) => a.textContent === 'Services').nextElementSibling.offsetHeight > 0);
      await page.click(services);
      await page.waitForTimeout(400);
      assert.equal(await shown(), true);
      await page.click(services);
      await page.waitForTimeout(400);
      assert.equal(await shown(), false);
      await page.close();
    });

    it('lets clicks through to the page while the loading overlay still covers it', async () => {
      const page = await context.newPage();
      // The page script fades the overlay out as soon as it runs: held back
      // until the click is in, so that the overlay is sure to be there.
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route('**/torvel/js/script.js*', async (route) => { await held; await route.continue(); });
      await page.goto(`${router.base}/cgi-bin/luci/admin/status/touchups`, { waitUntil: 'commit' });
      await page.click('#counter');
      assert.equal(await page.isVisible('.main > .loading'), true, 'clicked while the overlay shows');
      assert.equal(await page.evaluate(() => window.clicks), 1);
      release();
      await page.waitForSelector('.main > .loading', { state: 'hidden' });
      await page.close();
    });
  });

  // Host names are set through the kernel, where the board call reads them.
  const hostnames = [
    { name: 'R&D <b>lab</b>', title: 'R&D lab', shown: 'R&D <b>lab</b>' },
    { name: '', title: '?', shown: '?' },
  ];
  for (const h of hostnames) {
    it(`shows the host name ${JSON.stringify(h.name)} as text`, async () => {
      router.sh('cat > /proc/sys/kernel/hostname', `${h.name}\n`);
      try {
        const page = await openPage(context, router, 'admin/status/overview');
        assert.equal(await page.title(), `${h.title} - Overview`);
        assert.equal(await page.$eval('a.brand', (e) => e.textContent), h.shown);
        assert.equal(await page.$eval('a.brand', (e) => e.children.length), 0);
        assert.equal(await page.getAttribute('meta[name="application-name"]', 'content'), `${h.shown} - LuCI`);
        assert.equal(await page.getAttribute('meta[name="apple-mobile-web-app-title"]', 'content'), `${h.shown} - LuCI`);
        await page.close();
      } finally {
        router.sh('cat > /proc/sys/kernel/hostname', `${hostname}\n`);
      }
    });
  }
});

describe('page frame with a root password', () => {
  let router, context, close;

  before(async () => {
    let page;
    ({ router, context, page, close } = await loggedIn(undefined, { env: ['ROUTER_PASSWORD=secret'], password: 'secret' }));
    await page.close(); // each test opens the pages it looks at
  });

  after(async () => { await close?.(); });

  it('shows no password warning', async () => {
    const page = await openPage(context, router, 'admin/status/overview');
    assert.ok(await page.$('body.logged-in'));
    assert.equal(await page.$('.alert-message.warning'), null);
    await page.close();
  });
});
