'use strict';
// The theme's files as installed: images in the sizes and formats browsers
// and the frame expect, the style sheet's two files, jQuery from Debian.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { readPng } = require('./png.js');

const rootfs = process.env.ROUTER_ROOTFS || path.resolve(__dirname, '../../../build/rootfs');
const media = path.join(rootfs, 'www/luci-static/torvel');
const read = (name) => fs.readFileSync(path.join(media, name));

describe('theme files', () => {
  it('has a 300 x 121 logo: PNG, 8-bit RGBA, not interlaced, the brand colours and white on a transparent ground', () => {
    const png = read('brand.png');
    assert.equal(png.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
    assert.equal(png.subarray(12, 16).toString(), 'IHDR');
    const ihdr = { width: png.readUInt32BE(16), height: png.readUInt32BE(20), depth: png[24], colour: png[25], interlace: png[28] };
    assert.deepEqual(ihdr, { width: 300, height: 121, depth: 8, colour: 6, interlace: 0 });
    // what the navy top bar shows of it: the ground lets the bar through,
    // the mark is drawn in the three brand colours and white
    const { pixel } = readPng(png);
    const opaque = new Map();
    let clear = 0;
    for (let y = 0; y < 121; y++) {
      for (let x = 0; x < 300; x++) {
        const [r, g, b, a] = pixel(x, y);
        if (a === 0) clear++;
        const hex = [r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('');
        if (a === 255) opaque.set(hex, (opaque.get(hex) || 0) + 1);
      }
    }
    assert.deepEqual([[0, 0], [299, 0], [0, 120], [299, 120]].map(([x, y]) => pixel(x, y)[3]), [0, 0, 0, 0], 'corners');
    assert.ok(clear > 300 * 121 / 2, `${clear} transparent pixels`);
    for (const colour of ['2b2f66', '3d4498', '525bc6', 'ffffff'])
      assert.ok((opaque.get(colour) || 0) > 500, colour);
  });

  it('has a site icon of three 32-bit bitmaps, 16, 32 and 48 px', () => {
    const ico = read('favicon.ico');
    assert.deepEqual([ico.readUInt16LE(0), ico.readUInt16LE(2)], [0, 1], 'an icon file');
    const images = [];
    for (let i = 0; i < ico.readUInt16LE(4); i++) {
      const entry = 6 + 16 * i;
      const offset = ico.readUInt32LE(entry + 12);
      images.push({
        size: ico[entry] || 256,
        bpp: ico.readUInt16LE(entry + 6),
        // a bitmap starts with its 40-byte header; a PNG with its signature
        bitmap: ico.readUInt32LE(offset) === 40 && ico.readInt32LE(offset + 4) === (ico[entry] || 256),
        bitmapBpp: ico.readUInt16LE(offset + 14),
      });
    }
    assert.deepEqual(images, [16, 32, 48].map((size) => ({ size, bpp: 32, bitmap: true, bitmapBpp: 32 })));
  });

  it('has the four icons with their view boxes and colours', () => {
    const icons = { 'arrow.svg': ['0 0 16 16', '#202124'], 'logout.svg': ['0 0 24 24', '#202124'],
      'menu.svg': ['0 0 24 24', '#fff'], 'spinner.svg': ['0 0 16 16', '#888'] };
    for (const [name, [box, fill]] of Object.entries(icons)) {
      const svg = read(`icons/${name}`).toString();
      assert.match(svg, new RegExp(`^<svg xmlns="http://www.w3.org/2000/svg" viewBox="${box}"`), name);
      const fills = new Set([...svg.matchAll(/fill="([^"]*)"/g)].map((m) => m[1]));
      assert.deepEqual([...fills], [fill], name);
    }
  });

  it('installs the style sheet as one line that imports custom.css first, and the variables as one :root rule', () => {
    const sheet = read('cascade.css').toString();
    assert.equal(sheet.split('\n').filter((l) => l !== '').length, 1);
    assert.ok(sheet.startsWith('@import url(custom.css);'));
    assert.doesNotMatch(sheet, /\/\*/, 'no comments left');
    const custom = read('custom.css').toString().replace(/\/\*[\s\S]*?\*\//g, '').trim();
    assert.match(custom, /^:root \{[^{}]*\}$/);
    for (const v of ['--main-color: #203864', '--header-bg: #203864', '--bar-bg: #3d4498', '--font-body: Arial',
      '--submenu-bg-hover-active: #203864', '--torvel-n: #2b2f66', '--torvel-a: #3464b6'])
      assert.ok(custom.includes(`${v};`), v);
  });

  it("installs Debian's jQuery, which the source tree does not carry", () => {
    assert.deepEqual(read('js/jquery.min.js'), fs.readFileSync('/usr/share/javascript/jquery/jquery.min.js'));
    assert.equal(fs.existsSync(path.join(__dirname, '../htdocs/luci-static/torvel/js/jquery.min.js')), false);
  });
});
