'use strict';
// Reads the pixels of a PNG image as the theme's tests need them: 8-bit
// RGB or RGBA, not interlaced (the logo, and the browser's screenshots);
// and the colour a page shows at a point.
const zlib = require('node:zlib');

// { width, height, pixel(x, y) → [r, g, b, a] } of the PNG in `png`.
function readPng(png) {
  const chunks = [];
  let header;
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') header = data;
    else if (type === 'IDAT') chunks.push(data);
    at += 12 + length;
  }
  const width = header.readUInt32BE(0), height = header.readUInt32BE(4);
  const channels = { 2: 3, 6: 4 }[header[9]];
  if (header[8] !== 8 || !channels || header[12] !== 0)
    throw new Error('only 8-bit RGB or RGBA images without interlacing are read');
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  // undo each row's filter (none, sub, up, average, Paeth)
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? out[y * stride + x - channels] : 0;
      const up = y > 0 ? out[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pl, pu, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        predictor = pl <= pu && pl <= pc ? left : (pu <= pc ? up : corner);
      }
      out[y * stride + x] = (raw[y * (stride + 1) + 1 + x] + predictor) & 255;
    }
  }
  const pixel = (x, y) => {
    const at = y * stride + x * channels;
    return [out[at], out[at + 1], out[at + 2], channels === 4 ? out[at + 3] : 255];
  };
  return { width, height, pixel };
}

// The colour the window of `page` shows at (x, y), from a screenshot of
// that pixel: "rgb(r, g, b)".
async function shownColour(page, x, y) {
  const [r, g, b] = readPng(await page.screenshot({ clip: { x, y, width: 1, height: 1 } })).pixel(0, 0);
  return `rgb(${r}, ${g}, ${b})`;
}

module.exports = { readPng, shownColour };
