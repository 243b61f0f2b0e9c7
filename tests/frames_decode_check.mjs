// The export tool's GIF and PNG files decoded by headless Chromium's own image decoder
// (ImageDecoder, which composes each GIF frame as the browser shows it), against its
// bitmaps (tests/frames_tests.cmake):
//   node frames_decode_check.mjs TOOL NOISE_TOOL DIR
// as tests/frames_decode_check.py does with Pillow and ImageMagick: each GIF 18 frames
// equal to its set's bitmaps, 250 ms each, repeated for ever; each PNG equal to its bitmap;
// NOISE_TOOL's GIF of random pixels equal to its bitmaps.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { Browser } from './web/browser.mjs';

const [tool, noiseTool, dir] = process.argv.slice(2);
const width = 250, height = 280;

function run(command, args) {
  const done = spawnSync(command, args, { encoding: 'utf8' });
  assert.equal(done.status, 0, `${command} ${args.join(' ')}: ${done.stderr}`);
}

// A bitmap's pixels, top row first, 1 for white.
function bitmap(path) {
  const bmp = readFileSync(path);
  const bits = bmp.readUInt32LE(10);
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) pixels[y * width + x] = (bmp[bits + (279 - y) * 32 + (x >> 3)] >> (7 - (x & 7))) & 1;
  return pixels;
}

// In the page: each frame of the image as a string of '0' (black) and '1' (white), its
// duration in microseconds, and the image's repetition count.
const decodeInPage = `async (base64, type) => {
  const data = Uint8Array.from(atob(base64), c => c.charCodeAt(0));
  const decoder = new ImageDecoder({ data, type });
  await decoder.tracks.ready;
  await decoder.completed;
  const track = decoder.tracks.selectedTrack;
  const frames = [];
  for (let i = 0; i < track.frameCount; ++i) {
    const { image } = await decoder.decode({ frameIndex: i });
    const canvas = new OffscreenCanvas(image.displayWidth, image.displayHeight);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const rgba = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let pixels = '';
    for (let p = 0; p < rgba.length; p += 4) pixels += rgba[p] > 127 ? '1' : '0';
    frames.push({ width: canvas.width, height: canvas.height, duration: image.duration, pixels });
    image.close();
  }
  return { repetitions: String(track.repetitionCount), frames };
}`;

const same = (decoded, pixels) => decoded.width === width && decoded.height === height &&
  [...decoded.pixels].every((c, i) => Number(c) === pixels[i]);

rmSync(dir, { recursive: true, force: true });
run(tool, [join(dir, 'bmp')]);
run(tool, ['--gif', '--png', join(dir, 'out')]);
run(noiseTool, [join(dir, 'noise')]);
const bitmaps = Array.from({ length: 36 }, (_, i) => bitmap(join(dir, 'bmp', `Image${i + 1}.bmp`)));
const noise = Array.from({ length: 18 }, (_, i) => bitmap(join(dir, 'noise', `Image${i + 1}.bmp`)));

const browser = await Browser.launch();
try {
  const page = await browser.newPage();
  // ImageDecoder is offered to secure contexts only, which a page from disk is.
  writeFileSync(join(dir, 'blank.html'), '<!DOCTYPE html><title>decoder</title>\n');
  await page.navigate(pathToFileURL(join(dir, 'blank.html')).href);
  const decode = (path, type) =>
    page.evaluate(`(${decodeInPage})(${JSON.stringify(readFileSync(path).toString('base64'))}, '${type}')`);
  const gifs = [[join(dir, 'out', 'valve-train-block-level.gif'), bitmaps.slice(0, 18)],
    [join(dir, 'out', 'valve-train-block-turned-50.gif'), bitmaps.slice(18)],
    [join(dir, 'noise', 'noise.gif'), noise]];
  for (const [path, expected] of gifs) {
    const { repetitions, frames } = await decode(path, 'image/gif');
    assert.equal(frames.length, 18, path);
    assert.equal(repetitions, 'Infinity', path);
    frames.forEach((frame, i) => {
      assert.equal(frame.duration, 250000, `${path} frame ${i + 1}'s duration`);
      assert.ok(same(frame, expected[i]), `${path}: frame ${i + 1} differs from its bitmap`);
    });
  }
  for (let holder = 1; holder <= 36; ++holder) {
    const { frames } = await decode(join(dir, 'out', `Image${holder}.png`), 'image/png');
    assert.ok(frames.length === 1 && same(frames[0], bitmaps[holder - 1]), `Image${holder}.png differs from its bitmap`);
  }
} finally {
  await browser.close();
}
