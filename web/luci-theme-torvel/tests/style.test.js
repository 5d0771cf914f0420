'use strict';
// The style sheet in the browser: the layout at each window width that
// decides it, the edge cases of the breakpoints, the menus' animations and
// a few widget rules; then every page at phone and laptop width, kept as
// screenshots and checked for being usable at 400 px.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { browser } = require(path.join(__dirname, '../../../tests/lib/browser-router.js'));
const { loggedIn, openPage } = require(path.join(__dirname, '../../../tests/lib/luci-session.js'));

// Where the tests leave their screenshots: under the build tree.
function artefactDir() {
  const build = process.env.ROUTER_BINARY_DIR || path.resolve(__dirname, '../../../build');
  return path.join(build, 'test-artifacts', 'luci-theme-torvel');
}

const RULES = 'admin/services/auto-reboot/ping-reboot';
const SCHEDULES = 'admin/services/auto-reboot/periodic-reboot';

// What decides the frame's layout, measured in px.
const frame = (page) => page.evaluate(() => {
  const style = (sel) => getComputedStyle(document.querySelector(sel));
  const rect = (sel) => document.querySelector(sel).getBoundingClientRect();
  return {
    sideMenu: `${style('.main-left').display} ${Math.round(rect('.main-left').width)}`,
    logo: style('#logo').display,
    menuButton: style('header .showSide').display,
    footer: style('footer').display,
    top: `${Math.round(rect('header').height)} ${Math.round(rect('.main').top)}`,
  };
});

// A form row and its text input.
const formRow = (page) => page.evaluate(() => {
  const title = getComputedStyle(document.querySelector('.cbi-value-title'));
  const input = getComputedStyle(document.querySelector('.cbi-value input[type="text"]'));
  return { title: `${title.cssFloat} ${title.width}`, minWidth: input.minWidth, width: input.width };
});

// The rule list's table: how a row, its title row and a cell's label show.
const tableRow = (page) => page.evaluate(() => {
  const row = document.querySelector('.cbi-section-table-row');
  const cell = row.querySelector('.td[data-title="Type"]');
  const button = row.querySelector('.td.cbi-section-actions');
  return {
    row: getComputedStyle(row).display,
    titles: getComputedStyle(document.querySelector('.cbi-section-table-titles')).display,
    label: getComputedStyle(cell, '::before').display,
    basis: `${getComputedStyle(cell).flexBasis} ${getComputedStyle(button).flexBasis}`,
  };
});

const W = (display, px) => `${display} ${px}`;
const layouts = [
  { width: 1920, frame: { sideMenu: W('block', 240), logo: 'inline', menuButton: 'none', footer: 'block', top: '64 64' },
    form: { title: 'left 368px', minWidth: '400px' },
    table: { row: 'table-row', titles: 'table-row', label: 'none', basis: 'auto auto' } },
  { width: 1600, frame: { sideMenu: W('block', 208), logo: 'inline', menuButton: 'none', footer: 'block', top: '64 64' },
    form: { title: 'left 240px', minWidth: '80px' },
    table: { row: 'table-row', titles: 'table-row', label: 'none', basis: 'auto auto' } },
  { width: 1366, frame: { sideMenu: W('block', 208), logo: 'inline', menuButton: 'none', footer: 'block', top: '56 56' },
    form: { title: 'left 240px', minWidth: '304px' },
    table: { row: 'table-row', titles: 'table-row', label: 'none', basis: 'auto auto' } },
  { width: 1153, frame: { sideMenu: W('block', 208), logo: 'inline', menuButton: 'none', footer: 'block', top: '56 56' },
    form: { title: 'left 240px', minWidth: '304px' },
    table: { row: 'table-row', titles: 'table-row', label: 'none', basis: 'auto auto' } },
  { width: 1152, frame: { sideMenu: W('block', 0), logo: 'none', menuButton: 'inline-flex', footer: 'block', top: '56 56' },
    form: { title: 'left 192px', minWidth: '256px', width: '256px' },
    table: { row: 'flex', titles: 'none', label: 'block', basis: '12.5% 12.5%' } },
  { width: 600, frame: { sideMenu: W('block', 0), logo: 'none', menuButton: 'inline-flex', footer: 'none', top: '56 56' },
    form: { title: 'none', minWidth: '256px', width: '256px' },
    table: { row: 'flex', titles: 'none', label: 'block', basis: '25% 25%' } },
  { width: 400, frame: { sideMenu: W('block', 0), logo: 'none', menuButton: 'inline-flex', footer: 'none', top: '56 56' },
    form: { title: 'none', minWidth: '256px', width: '256px' },
    table: { row: 'flex', titles: 'none', label: 'block', basis: '25% 25%' } },
];

describe('style sheet', () => {
  let router, context, close, rule;

  before(async () => {
    let page;
    ({ router, context, page, close } = await loggedIn());
    await page.close(); // each test opens the pages it looks at
    rule = router.sections('ping_reboot', 'ping_reboot')[0];
    // one scheduled reboot, so that its list has a row and its form exists
    router.sh('uci add periodic_reboot reboot_instance >/dev/null && uci set periodic_reboot.@reboot_instance[0].days=mon && ' +
      'uci set periodic_reboot.@reboot_instance[0].hour=12 && uci commit periodic_reboot');
    // one IPsec instance, so that its list has a row and its form exists
    router.sh('uci set ipsec.site=remote && uci add_list ipsec.site.tunnel=site_c && uci set ipsec.site_c=connection && ' +
      'uci set ipsec.site_ph1=proposal && uci set ipsec.site_ph2=proposal && uci commit ipsec');
  });

  after(async () => { await close?.(); });

  for (const l of layouts) {
    it(`lays out frame, form rows and tables at ${l.width} px`, async () => {
      const list = await openPage(context, router, RULES, { width: l.width });
      assert.deepEqual(await frame(list), l.frame);
      assert.deepEqual(await tableRow(list), l.table);
      await list.close();
      const form = await openPage(context, router, `${RULES}/${rule}`, { width: l.width });
      const row = await formRow(form);
      if (l.form.title === 'none') {
        // the title is a line of its own, as wide as the row's content
        const full = await form.$eval('.cbi-value', (r) => {
          const t = r.querySelector('.cbi-value-title');
          return Math.abs(t.getBoundingClientRect().width - (r.clientWidth - parseFloat(getComputedStyle(r).paddingLeft) -
            parseFloat(getComputedStyle(r).paddingRight))) < 1;
        });
        assert.equal(full, true);
        row.title = row.title.split(' ')[0];
      }
      // the narrow layout fixes the input's width as well
      if (!l.form.width) delete row.width;
      assert.deepEqual(row, l.form);
      await form.close();
    });
  }

  it('applies both the 600-and-less and the 600-and-more rules at exactly 600 px', async () => {
    // Headless Chromium draws no scrollbars: whether the sheet's scrollbar
    // rules hold is read from the style sheet itself.
    const state = (page) => page.evaluate(() => {
      let scrollbar = false;
      const walk = (rules) => {
        for (const r of rules) {
          if (r instanceof CSSImportRule) walk(r.styleSheet.cssRules);
          else if (r instanceof CSSMediaRule && matchMedia(r.media.mediaText).matches)
            scrollbar = scrollbar || [...r.cssRules].some((inner) => inner.selectorText === '::-webkit-scrollbar');
        }
      };
      for (const sheet of document.styleSheets) walk(sheet.cssRules);
      return { footer: getComputedStyle(document.querySelector('footer')).display, scrollbar };
    });
    for (const [width, want] of [[599, { footer: 'none', scrollbar: false }], [600, { footer: 'none', scrollbar: true }],
      [601, { footer: 'block', scrollbar: true }]]) {
      const page = await openPage(context, router, 'admin/status/overview', { width });
      assert.deepEqual(await state(page), want, `${width} px`);
      await page.close();
    }
  });

  it('gives the menu button no room on the login page of the narrow layout', async () => {
    const visitor = await browser();
    try {
      const page = await openPage(visitor, router, '', { width: 800 });
      const button = await page.$eval('header .showSide', (b) => {
        const s = getComputedStyle(b);
        return [s.visibility, b.getBoundingClientRect().width, s.marginRight];
      });
      assert.deepEqual(button, ['hidden', 0, '0px']);
      // the host name starts where the bar's padding ends
      assert.equal(await page.$eval('a.brand', (a) => a.getBoundingClientRect().left), 16);
      assert.equal(await page.isVisible('#mainmenu'), false);
      // the login box is a centred card
      const card = await page.$eval('#maincontent > .container', (c) => {
        const r = c.getBoundingClientRect();
        return [getComputedStyle(c).display, Math.round(r.left + r.width / 2)];
      });
      assert.deepEqual(card, ['inline-block', 400]);
    } finally {
      await visitor.close();
    }
  });

  it('animates the group arrow only on clicks, and only once the current entry is marked', async () => {
    router.addMenu('theme-style', { 'admin/flat': { title: 'Flat', order: 48, action: { type: 'view', path: 'status/index' } } });
    const arrowTurns = async (pagePath) => {
      const page = await context.newPage();
      await page.addInitScript(() => {
        window.arrowTurns = [];
        document.addEventListener('transitionrun', (e) => {
          if (e.pseudoElement === '::before' && e.target.classList.contains('menu')) window.arrowTurns.push(e.target.textContent);
        }, true);
      });
      await page.goto(`${router.base}/cgi-bin/luci/${pagePath}`);
      await page.waitForSelector('.main > .loading', { state: 'hidden' });
      const atLoad = await page.evaluate(() => window.arrowTurns.slice());
      await page.click('#mainmenu .menu >> text=Services');
      await page.waitForTimeout(400);
      const all = await page.evaluate(() => window.arrowTurns);
      await page.close();
      return { atLoad, afterClick: all.slice(atLoad.length) };
    };
    try {
      assert.deepEqual(await arrowTurns('admin/status/overview'), { atLoad: [], afterClick: ['Services'] });
      assert.deepEqual(await arrowTurns('admin/flat'), { atLoad: [], afterClick: [] });
    } finally {
      router.removeMenu('theme-style');
    }
  });

  it('underlines a hovered active tab in grey and shows sort buttons as arrows only', async () => {
    const page = await openPage(context, router, RULES);
    const underline = () => page.$eval('.tabs > li.active', (li) => getComputedStyle(li).borderBottomColor);
    assert.equal(await underline(), 'rgb(32, 56, 100)');
    await page.hover('.tabs > li.active');
    assert.equal(await underline(), 'rgb(201, 201, 201)');

    const sort = await page.evaluate(() => ['Up', '__', ''].map((value) => {
      const b = document.createElement('input');
      b.type = 'button';
      b.className = 'cbi-button cbi-button-up';
      b.value = value;
      document.querySelector('#maincontent > .container').appendChild(b);
      const s = getComputedStyle(b);
      return [s.color, /icons\/arrow\.svg/.test(s.backgroundImage), s.transform];
    }));
    for (const s of sort) assert.deepEqual(s, ['rgba(0, 0, 0, 0)', true, 'matrix(1, 0, 0, -1, 0, 0)']);
    await page.close();
  });

  it('colours each button by its family, the more specific one winning where several match', async () => {
    const NEUTRAL = 'rgb(212, 212, 212)', POSITIVE = 'rgb(51, 122, 183)', ACTION = 'rgb(32, 56, 100)',
      NEGATIVE = 'rgb(217, 83, 79)', CAUTION = 'rgb(240, 173, 78)', SUCCESS = 'rgb(92, 184, 92)', PLAIN = 'rgb(240, 240, 240)';
    const cases = [
      { cls: 'cbi-button', value: 'Go', want: PLAIN },
      { cls: 'cbi-button cbi-button-neutral', value: 'Go', want: NEUTRAL },
      { cls: 'cbi-button cbi-button-neutral', value: 'Restart', want: NEGATIVE },
      { cls: 'cbi-button cbi-button-neutral', value: 'Disable', want: CAUTION },
      { cls: 'cbi-button cbi-button-save', value: 'Save', want: POSITIVE },
      { cls: 'cbi-button', value: 'Back to Overview', want: POSITIVE },
      { cls: 'cbi-button cbi-button-apply', value: 'Save & Apply', want: ACTION },
      { cls: 'cbi-button', value: 'Upload', want: ACTION },
      { cls: 'cbi-button cbi-button-remove', value: 'Delete', want: NEGATIVE },
      { cls: 'cbi-button cbi-button-reset', value: 'Reset', want: CAUTION },
      { cls: 'cbi-button', value: 'Connect', name: 'lan_reconnect', want: CAUTION },
      { cls: 'cbi-button', value: 'Generate archive', name: 'backup', want: SUCCESS },
      { cls: 'btn primary', value: 'Go', want: POSITIVE },
      { cls: 'btn danger', value: 'Go', want: NEGATIVE },
    ];
    const page = await openPage(context, router, RULES);
    const got = await page.evaluate((list) => list.map(({ cls, value, name }) => {
      const b = document.createElement('input');
      Object.assign(b, { type: 'button', className: cls, value, name: name || '' });
      document.querySelector('#maincontent > .container').appendChild(b);
      return getComputedStyle(b).backgroundColor;
    }), cases);
    const label = (c) => `${c.cls} "${c.value}"${c.name ? ` ${c.name}` : ''}`;
    assert.deepEqual(got.map((colour, i) => `${label(cases[i])}: ${colour}`), cases.map((c) => `${label(c)}: ${c.want}`));
    await page.close();
  });

  it('takes the frame\'s colours and font from custom.css', async () => {
    const page = await openPage(context, router, `${RULES}/${rule}`);
    const colours = () => page.evaluate(() => {
      const style = (e) => getComputedStyle(typeof e === 'string' ? document.querySelector(e) : e);
      const entry = [...document.querySelectorAll('#mainmenu .slide-menu > li')].find((li) => li.textContent === 'SMS Services');
      return {
        bar: [style('header').backgroundColor, style('header .brand').color],
        font: style('body').fontFamily,
        sideMenu: style('.main-left').backgroundColor,
        group: style('#mainmenu .slide > .menu').color,
        entry: [style(entry).backgroundColor, style(entry.firstChild).color],
        current: [style('#mainmenu .slide-menu > li.active').backgroundColor, style('#mainmenu .slide-menu > li.active > a').color],
        input: style('.cbi-value input[type="text"]').borderBottomColor,
      };
    });
    const NAVY = 'rgb(32, 56, 100)', WHITE = 'rgb(255, 255, 255)', CLEAR = 'rgba(0, 0, 0, 0)';
    assert.deepEqual(await colours(), {
      bar: [NAVY, WHITE], font: 'Arial', sideMenu: 'rgb(238, 238, 238)', group: 'rgb(32, 33, 36)',
      entry: [CLEAR, 'rgb(95, 99, 104)'], current: [NAVY, WHITE], input: 'rgba(0, 0, 0, 0.26)',
    });
    // hovered: the entry's grey and dark link; focused: the input's navy line
    await page.hover('#mainmenu .slide-menu a >> text=SMS Services');
    await page.focus('.cbi-value input[type="text"]');
    const after = await colours();
    assert.deepEqual([after.entry, after.input], [['rgb(212, 212, 212)', 'rgb(32, 33, 36)'], NAVY]);
    await page.close();
  });

  it('keeps hidden form rows hidden, whatever their display rule', async () => {
    const page = await openPage(context, router, `${RULES}/${rule}`);
    const shown = await page.evaluate(() => {
      const row = document.querySelector('.cbi-value');
      row.classList.add('hidden');
      return getComputedStyle(row).display;
    });
    assert.equal(shown, 'none');
    await page.close();
  });

  describe('every page', () => {
    // The pages of the advanced menu mode.
    const expertPages = [
      { name: 'kernel-log', path: 'admin/status/dmesg' },
      { name: 'processes', path: 'admin/status/processes' },
      { name: 'startup', path: 'admin/system/startup' },
      { name: 'mounts', path: 'admin/system/mounts' },
      { name: 'leds', path: 'admin/system/leds' },
      { name: 'switch', path: 'admin/network/switch' },
    ];
    // Each page of the system, as a visitor and after logging in; later
    // pages add themselves here.
    const pages = () => [
      { name: 'login', path: '', visitor: true },
      { name: 'status-overview', path: 'admin/status/overview' },
      { name: 'system', path: 'admin/system/system' },
      { name: 'flash', path: 'admin/system/flash' },
      { name: 'interfaces', path: 'admin/network/network' },
      { name: 'modbus-rtu-to-tcp', path: 'admin/services/rtutcp' },
      { name: 'ser2net', path: 'admin/services/ser2net' },
      { name: 'auto-reboot-rules', path: RULES },
      { name: 'auto-reboot-rule', path: `${RULES}/${rule}` },
      { name: 'auto-reboot-schedules', path: SCHEDULES },
      { name: 'auto-reboot-schedule', path: `${SCHEDULES}/${router.sections('periodic_reboot', 'reboot_instance')[0]}` },
      { name: 'sms-services', path: 'admin/services/sms' },
      { name: 'ipsec-instances', path: 'admin/services/vpn/ipsec' },
      { name: 'ipsec-instance', path: 'admin/services/vpn/ipsec/site' },
    ];
    const dir = artefactDir();
    let visitor;

    before(async () => {
      fs.mkdirSync(dir, { recursive: true });
      visitor = await browser();
      // a switch and an LED, so that the expert pages have rows to show
      router.sh('uci set network.switch0=switch && uci set network.switch0.name=switch0 && ' +
        'uci set network.vlan1=switch_vlan && uci set network.vlan1.device=switch0 && uci set network.vlan1.vlan=1 && ' +
        "uci set network.vlan1.ports='0 1 2 3 6t' && uci commit network");
      router.sh('mkdir -p /sys/class/leds/tq72:green:wan && cd /sys/class/leds/tq72:green:wan && ' +
        "echo 0 > brightness && echo 1 > max_brightness && echo '[none] timer netdev' > trigger");
    });
    after(async () => { if (visitor) await visitor.close(); });

    // Runs `visit` on each page open at `width`, once the page has drawn
    // its view; the expert pages in advanced menu mode.
    async function eachPage(width, visit) {
      const open = async (p) => {
        const page = await openPage(p.visitor ? visitor : context, router, p.path, { width });
        await page.waitForFunction(() => !document.querySelector('#view > .spinning'));
        await visit(p, page);
        await page.close();
      };
      for (const p of pages()) await open(p);
      router.sh('ubus call luci toggleAdvancedMenu');
      try {
        for (const p of expertPages) await open(p);
      } finally {
        router.sh('ubus call luci toggleAdvancedMenu');
      }
    }

    it('leaves full-page screenshots at 1366 and 400 px', async () => {
      for (const width of [1366, 400]) {
        await eachPage(width, async (p, page) => {
          await page.waitForTimeout(300);
          // wide layouts scroll the main area, not the document: a window
          // as tall as that area shows the whole page
          const height = await page.evaluate(() => {
            const main = document.querySelector('.main');
            return Math.ceil(main.getBoundingClientRect().top + main.scrollHeight);
          });
          if (height > page.viewportSize().height) await page.setViewportSize({ width, height });
          const file = path.join(dir, `${p.name}-${width}.png`);
          await page.screenshot({ path: file, fullPage: true });
          assert.ok(fs.statSync(file).size > 1000, file);
          assert.deepEqual(page.errors, [], p.name);
        });
      }
    });

    it('keeps every page usable at 400 px: nothing sideways, readable and labelled cells, controls on screen', async () => {
      await eachPage(400, async (p, page) => {
        const faults = await page.evaluate(() => {
          const out = [];
          const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
          if (document.documentElement.scrollWidth > 400) out.push(`page ${document.documentElement.scrollWidth} px wide`);
          for (const td of document.querySelectorAll('#maincontent td, #maincontent .td')) {
            if (visible(td) && td.textContent.trim() !== '' && td.getBoundingClientRect().width < 48)
              out.push(`cell "${td.textContent.trim().slice(0, 20)}" ${Math.round(td.getBoundingClientRect().width)} px`);
          }
          // the narrow layout hides a table's header row: a cell of a titled
          // column must show its title itself
          for (const table of document.querySelectorAll('#maincontent table, #maincontent .table')) {
            const own = (e) => e.closest('table, .table') === table;
            const header = [...table.querySelectorAll('.tr')].find((tr) => own(tr) && tr.querySelector(':scope > .th'));
            if (!header) continue;
            const titled = [...header.children].map((th) => th.textContent.trim() !== '');
            for (const tr of table.querySelectorAll('.tr:not(.placeholder)')) {
              if (!own(tr) || tr === header) continue;
              [...tr.children].forEach((td, i) => {
                if (titled[i] && visible(td) && td.textContent.trim() !== '' && getComputedStyle(td, '::before').content === 'none')
                  out.push(`cell "${td.textContent.trim().slice(0, 20)}" without its title "${header.children[i].textContent.trim()}"`);
              });
            }
          }
          for (const c of document.querySelectorAll('#maincontent input, #maincontent select, #maincontent button, #maincontent .cbi-dropdown')) {
            const r = c.getBoundingClientRect();
            if (visible(c) && c.type !== 'hidden' && (r.left < 0 || r.right > 400))
              out.push(`${c.tagName} ${c.name || c.value || ''} at ${Math.round(r.left)}..${Math.round(r.right)}`);
          }
          return [...new Set(out)];
        });
        assert.deepEqual(faults, [], p.name);
      });
    });
  });
});
