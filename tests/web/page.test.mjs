// The web page in headless Chromium: real key, mouse and touch events through the
// DevTools protocol, and the form's pixels read back from screenshots and matched with
// the export tool's bitmaps. Run by CTest with OSMINDEL_PAGE (build-web/osmindel.html) and
// OSMINDEL_FRAMES_TOOL (the Linux build's osmindel-frames).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { Browser, readFrames } from './browser.mjs';

const pagePath = resolve(process.env.OSMINDEL_PAGE ?? 'build-web/osmindel.html');
const pageUrl = pathToFileURL(pagePath).href;
const sleep = ms => new Promise(r => setTimeout(r, ms));

let browser, frames;
const framesDir = mkdtempSync(join(tmpdir(), 'osmindel-frames-'));

before(async () => {
  const tool = process.env.OSMINDEL_FRAMES_TOOL ?? 'build/frames/osmindel-frames';
  const run = spawnSync(tool, [framesDir], { encoding: 'utf8' });
  assert.equal(run.status, 0, `${tool}: ${run.stderr}`);
  frames = readFrames(framesDir);
  browser = await Browser.launch();
});

after(async () => {
  await browser?.close();
  rmSync(framesDir, { recursive: true, force: true });
});

// A fresh tab on the page, focused (so that it activates), at `dpr` device pixels per CSS pixel.
async function openPage({ dpr = 1, url = pageUrl, width = 400, height = 400, focus = true } = {}) {
  const page = await browser.newPage();
  await page.send('Emulation.setFocusEmulationEnabled', { enabled: focus });
  await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: dpr, mobile: false });
  await page.navigate(url);
  return page;
}

async function closePage(page) {
  await browser.send('Target.closeTarget', { targetId: page.targetId });
}

// The holder (1..36) whose frame the form's inner area shows pixel for pixel, 0 for none.
// `capture` is the form's screenshot at `scale` device pixels per CSS pixel.
function holderShown(capture, scale) {
  const at = (x, y) => capture.rgba.readUInt32BE(((2 + y) * scale * capture.width + (2 + x) * scale) * 4);
  const kWhite = 0xffffffff, kBlack = 0x000000ff;
  holders: for (let holder = 1; holder <= 36; ++holder) {
    const white = frames[holder - 1];
    for (let y = 0; y < 280; ++y) {
      for (let x = 0; x < 249; ++x) {
        if (at(x, y) !== (white(x, y) ? kWhite : kBlack)) continue holders;
      }
    }
    return holder;
  }
  return 0;
}

async function shown(page, scale = 1) {
  return holderShown(await page.capture({ x: 0, y: 0, width: 253, height: 282 }), scale);
}

// Polls until the form shows `holder`; fails naming what it showed instead.
async function expectShown(page, holder, timeout = 3000) {
  const end = Date.now() + timeout;
  let last;
  while ((last = await shown(page)) !== holder && Date.now() < end) await sleep(10);
  assert.equal(last, holder, `the form shows holder ${last}, not ${holder}`);
}

// The holders the form shows over `millis`, each once, in order.
async function watch(page, millis) {
  const seen = [];
  const end = Date.now() + millis;
  while (Date.now() < end) {
    const holder = await shown(page);
    if (holder !== seen.at(-1)) seen.push(holder);
  }
  return seen;
}

// Steps forward or back between positions of one frame set, 1..18 or 19..36.
const step = (holder, by) => {
  const set = holder > 18 ? 18 : 0;
  return set + ((holder - set - 1 + by + 18) % 18) + 1;
};

describe('start-up', () => {
  test('shows the first frame, then runs forwards a frame at a time', async () => {
    const page = await openPage();
    try {
      const seen = await watch(page, 1300);
      // The start-up's first frame gives way to the first turn's before the browser paints.
      assert.equal(seen[0], 2, `first shown: ${seen}`);
      assert.ok(seen.length >= 4, `frames seen: ${seen}`);
      for (let i = 1; i < seen.length; ++i) assert.equal(seen[i], step(seen[i - 1], 1), `frames seen: ${seen}`);
    } finally {
      await closePage(page);
    }
  });
});
