#!/usr/bin/env node
// Reads a PSD with ag-psd and checks it against what the test meant to write.
//
// psd_check_agpsd.js PSD EXPECT.json [COMPOSITE]
//
// EXPECT.json as for psd_check_psdtools.py (its "icc" and "pascal" left to that one);
// COMPOSITE is the raw RGB composite that checker made of the expected layers, which the
// merged image must match as closely.
// ag-psd is found in .tools/psdreader (scripts/setup) below the source folder.
// Prints one line per fault and exits 1 when there is any.
'use strict';
const fs = require('fs');
const path = require('path');

const agPsd = require(path.join(__dirname, '../../.tools/psdreader/node_modules/ag-psd'));

// Pixels as plain byte arrays: no canvas is ever made (one would premultiply them).
agPsd.initializeCanvas(() => { throw new Error('no canvas here'); },
                       (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }));

// The writer's keys as ag-psd names them.
const blendNames = {
  'norm': 'normal', 'dark': 'darken', 'mul ': 'multiply', 'lite': 'lighten', 'scrn': 'screen',
  'lddg': 'linear dodge', 'over': 'overlay', 'diff': 'difference', 'fsub': 'subtract',
};

const [psdPath, expectPath, compositePath] = process.argv.slice(2);
const expect = JSON.parse(fs.readFileSync(expectPath, 'utf8'));
const raw = fs.readFileSync(expect.rgba);
const faults = [];
const fault = (text) => faults.push(text);

// Layer and merged pixels as bytes, never through a canvas.
const psd = agPsd.readPsd(fs.readFileSync(psdPath), { useImageData: true, throwForMissingFeatures: true });
if (psd.width !== expect.width || psd.height !== expect.height)
  fault(`size ${psd.width}x${psd.height}, expected ${expect.width}x${expect.height}`);
if (psd.channels !== 3 || psd.bitsPerChannel !== 8 || psd.colorMode !== 3)
  fault(`not 8-bit RGB with three channels: ${psd.channels} ${psd.bitsPerChannel} ${psd.colorMode}`);
// ag-psd keeps no colour profile: psd-tools checks that one.
const layers = psd.children || [];
if (layers.length !== expect.layers.length) fault(`${layers.length} layers, expected ${expect.layers.length}`);
layers.slice(0, expect.layers.length).forEach((got, i) => {
  const want = expect.layers[i];
  const where = `layer ${i} (${JSON.stringify(want.name)})`;
  if (got.name !== want.name) fault(`${where}: name ${JSON.stringify(got.name)}`);
  if (got.blendMode !== blendNames[want.blend]) fault(`${where}: blend mode ${got.blendMode}, expected ${want.blend}`);
  const opacity = Math.round((got.opacity === undefined ? 1 : got.opacity) * 255);
  if (opacity !== want.opacity) fault(`${where}: opacity ${opacity}, expected ${want.opacity}`);
  if (!!got.hidden === want.visible) fault(`${where}: hidden ${got.hidden}`);
  const bounds = [got.left, got.top, got.right, got.bottom];
  if (bounds.join() !== want.bounds.join()) fault(`${where}: bounds ${bounds}, expected ${want.bounds}`);
  const [left, top, right, bottom] = want.bounds;
  const w = Math.max(0, right - left), h = Math.max(0, bottom - top);
  if (w * h === 0) return;
  const pixels = raw.subarray(want.pixels, want.pixels + w * h * 4);
  const image = got.imageData;
  if (!image || image.width !== w || image.height !== h) {
    fault(`${where}: pixels of ${image ? `${image.width}x${image.height}` : 'none'}, expected ${w}x${h}`);
    return;
  }
  const at = Buffer.from(image.data.buffer, image.data.byteOffset, image.data.byteLength).compare(pixels);
  if (at !== 0) {
    let p = 0;
    while (image.data[p] === pixels[p]) ++p;
    const n = Math.floor(p / 4);
    fault(`${where}: pixel x ${n % w} y ${Math.floor(n / w)} is ${Array.from(image.data.subarray(4 * n, 4 * n + 4))}, ` +
          `expected ${Array.from(pixels.subarray(4 * n, 4 * n + 4))}`);
  }
});
if (compositePath) {
  const want = fs.readFileSync(compositePath);
  const merged = psd.imageData;
  if (!merged || merged.width !== expect.width || merged.height !== expect.height) {
    fault('no merged image of the canvas size');
  } else {
    const tolerance = expect.mergedTolerance || { max: 2, mean: 0.5 };
    let max = 0, sum = 0, worst = 0;
    for (let p = 0; p < expect.width * expect.height; ++p)
      for (let c = 0; c < 3; ++c) {
        const e = Math.abs(merged.data[4 * p + c] - want[3 * p + c]);
        sum += e;
        if (e > max) { max = e; worst = p; }
      }
    const mean = sum / (3 * expect.width * expect.height);
    if (max > tolerance.max || mean > tolerance.mean)
      fault(`merged image off the layers' composite by up to ${max} (mean ${mean.toFixed(3)}), ` +
            `at x ${worst % expect.width} y ${Math.floor(worst / expect.width)}`);
  }
}
for (const text of faults) console.log(text);
process.exit(faults.length ? 1 : 0);
