// What the page tests share: one browser and the export tool's frames for each test file,
// a fresh focused tab on the page, and the form read back as the frame it shows. The page
// is build-web/osmindel.html or OSMINDEL_PAGE, the export tool osmindel-frames or
// OSMINDEL_FRAMES_TOOL.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { pathToFileURL } from 'node:url';

import { Browser, readFrames } from './browser.mjs';

export const pagePath = resolve(process.env.OSMINDEL_PAGE ?? 'build-web/osmindel.html');
export const pageUrl = pathToFileURL(pagePath).href;
export const sleep = ms => new Promise(r => setTimeout(r, ms));

// Observes, never drives: the times of the canvas's paints, and the timers and frame
// callbacks the page has pending.
const observer = `(() => {
  window.osmindelPaints = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    const now = performance.now();
    if (!(osmindelPaints.length && now - osmindelPaints.at(-1) < 1)) osmindelPaints.push(now);
    else osmindelPaints[osmindelPaints.length - 1] = now;
    return put.apply(this, args);
  };
  window.osmindelPending = new Set();
  const wrap = (set, clear, name) => {
    const original = window[set], cancel = window[clear];
    window[set] = function (f, ...rest) {
      const id = original.call(window, function (...a) { osmindelPending.delete(name + id); return f.apply(this, a); }, ...rest);
      osmindelPending.add(name + id);
      return id;
    };
    window[clear] = id => { osmindelPending.delete(name + id); return cancel.call(window, id); };
  };
  wrap('setTimeout', 'clearTimeout', 't');
  wrap('setInterval', 'clearInterval', 'i');
  wrap('requestAnimationFrame', 'cancelAnimationFrame', 'f');
})();`;

// The export tool's 36 frames, as readFrames gives them.
export function exportedFrames() {
  const framesDir = mkdtempSync(join(tmpdir(), 'osmindel-frames-'));
  try {
    const tool = process.env.OSMINDEL_FRAMES_TOOL ?? 'build/frames/osmindel-frames';
    const run = spawnSync(tool, [framesDir], { encoding: 'utf8' });
    assert.equal(run.status, 0, `${tool}: ${run.stderr}`);
    return readFrames(framesDir);
  } finally {
    rmSync(framesDir, { recursive: true, force: true });
  }
}

// `ratio`: a browser whose screen has that device pixel ratio, as a laptop at 125 % or a
// phone has, rather than one emulated (whose drawing at some ratios is itself off by a
// pixel row); its tabs are then `width` × `height` CSS pixels as given here.
export function useBrowser({ ratio, width = 420, height = 700 } = {}) {
  const session = {};
  before(async () => {
    session.frames = exportedFrames();
    session.browser = await Browser.launch(ratio ? [`--force-device-scale-factor=${ratio}`, `--window-size=${width},${height}`] : []);
  });
  after(async () => {
    await session.browser?.close();
  });

  // A fresh tab on the page, focused unless `focus` is false, `dpr` device pixels per CSS
  // pixel; `mobile` emulates a phone (its viewport, touch); `media` CSS media features.
  // `body` gets the tab and closes it.
  session.withPage = async (options, body) => {
    const { dpr = 1, url = pageUrl, width = 400, height = 500, focus = true, mobile = false, media = [] } = options;
    const page = await session.browser.newPage();
    try {
      await page.send('Page.addScriptToEvaluateOnNewDocument', { source: observer });
      await page.send('Emulation.setFocusEmulationEnabled', { enabled: focus });
      if (!ratio) await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: dpr, mobile });
      if (mobile) await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
      if (media.length) await page.send('Emulation.setEmulatedMedia', { features: media });
      page.setRatio(ratio ?? dpr);
      page.session = session;
      await page.navigate(url);
      // The program starts once its WebAssembly is compiled, which may be after the load
      // event; keys typed before it would be lost, as they would be before a window opens.
      if (url === pageUrl && options.wait !== false) await started(page);
      if (url === pageUrl) page.origin = await page.box('#form1');
      return await body(page);
    } finally {
      await session.browser.send('Target.closeTarget', { targetId: page.targetId });
    }
  };
  return session;
}

// The holder (1..36) whose frame the form's inner area shows, every picture pixel a
// uniform block of scale × scale device pixels, the form's top-left at (`left`, `top`)
// of the capture; 0 for none, -1 for a white inner area.
export function holderShown(frames, capture, scale, left = 0, top = 0) {
  const at = (x, y) => capture.rgba.readUInt32BE(((top + y) * capture.width + left + x) * 4);
  const kWhite = 0xffffffff, kBlack = 0x000000ff;
  const picture = [];
  for (let y = 0; y < 280; ++y) {
    for (let x = 0; x < 249; ++x) {
      const value = at((2 + x) * scale, (2 + y) * scale);
      for (let dy = 0; dy < scale; ++dy) {
        for (let dx = 0; dx < scale; ++dx) if (at((2 + x) * scale + dx, (2 + y) * scale + dy) !== value) return 0;
      }
      if (value !== kWhite && value !== kBlack) return 0;
      picture.push(value === kWhite);
    }
  }
  if (picture.every(white => white)) return -1;
  holders: for (let holder = 1; holder <= 36; ++holder) {
    const white = frames[holder - 1];
    for (let y = 0, i = 0; y < 280; ++y) {
      for (let x = 0; x < 249; ++x, ++i) if (picture[i] !== white(x, y)) continue holders;
    }
    return holder;
  }
  return 0;
}

// The form's top-left in a capture that holds it with a few device pixels to spare: the
// corner of its sunken edge, a block of scale × scale of the outer grey with the inner
// grey at its bottom-right.
function formCorner(capture, scale, spare) {
  const grey = (x, y) => {
    const i = (y * capture.width + x) * 4, [r, g, b] = capture.rgba.subarray(i, i + 3);
    return r === g && g === b ? r : -1;
  };
  for (let top = 0; top <= 2 * spare; ++top) {
    for (let left = 0; left <= 2 * spare; ++left) {
      if (grey(left, top) === 0x80 && grey(left + scale - 1, top + scale - 1) === 0x80 &&
          grey(left + scale, top + scale - 1) === 0x80 && grey(left + scale - 1, top + scale) === 0x80 &&
          grey(left + scale, top + scale) === 0x40) return { left, top };
    }
  }
  return null;
}

// The holder the form shows; `origin` is its top-left in the page's CSS pixels (by
// default the form's own, read now). A drawing stretched by a fraction, or blurred, has
// blocks that are not uniform, and so gives holder 0.
export async function shown(page, origin = undefined) {
  const box = origin ?? await page.box('#form1');
  const spare = 3, k = page.scale, r = page.ratio;
  const x = Math.max(0, box.x - spare / r), y = Math.max(0, box.y - spare / r);
  const capture = await page.capture({ x, y, width: (253 * k + 2 * spare) / r, height: (282 * k + 2 * spare) / r });
  const corner = formCorner(capture, k, spare);
  return corner ? holderShown(page.session.frames, capture, k, corner.left, corner.top) : 0;
}

// Once the page's ratio has been set to `ratio` (page.setRatio too): waits until the
// canvas is 253 k device pixels wide, in CSS pixels as well, and checks that it shows a
// frame in whole device pixels.
export async function assertFitted(page, ratio) {
  const fitted = () => page.evaluate(`form1.width === ${253 * page.scale} &&
    Math.abs(form1.getBoundingClientRect().width * devicePixelRatio - ${253 * page.scale}) < 0.05`);
  const end = Date.now() + 3000;
  while (!(await fitted()) && Date.now() < end) await sleep(20);
  assert.ok(await fitted(), `the form is not 253 × ${page.scale} device pixels wide at ${ratio}`);
  assert.ok((await shown(page)) > 0, `no frame in whole device pixels at ${ratio}`);
}

// Polls until the form shows `holder`; fails naming what it showed instead.
export async function expectShown(page, holder, timeout = 3000, origin = undefined) {
  const end = Date.now() + timeout;
  let last;
  while ((last = await shown(page, origin)) !== holder && Date.now() < end) await sleep(10);
  assert.equal(last, holder, `the form shows holder ${last}, not ${holder}`);
}

// The holder on show once it has stayed for `settle` ms.
export async function settled(page, settle = 400, timeout = 5000, origin = undefined) {
  const end = Date.now() + timeout;
  let last = await shown(page, origin);
  while (Date.now() < end) {
    await sleep(settle);
    const now = await shown(page, origin);
    if (now === last) return now;
    last = now;
  }
  assert.fail(`the form never settled (last on show: ${last})`);
}

// Waits for the program's first frame.
export async function started(page, timeout = 5000) {
  const end = Date.now() + timeout;
  while ((await shown(page)) <= 0) {
    assert.ok(Date.now() < end, 'the page shows no frame');
    await sleep(10);
  }
}

// The holders the form shows over `millis`, each once, in order.
export async function watch(page, millis, origin = undefined) {
  const seen = [];
  const end = Date.now() + millis;
  while (Date.now() < end) {
    const holder = await shown(page, origin);
    if (holder !== seen.at(-1)) seen.push(holder);
  }
  return seen;
}

// `by` positions on within the frame set of `holder` (1..18 or 19..36).
export function step(holder, by) {
  const set = holder > 18 ? 18 : 0;
  return set + ((holder - set - 1 + by + 18 * 4) % 18) + 1;
}
// The same position in the other frame set.
export const otherSet = holder => (holder > 18 ? holder - 18 : holder + 18);

// Whether each holder seen follows the one before by `by` positions.
export function assertRuns(seen, by) {
  assert.ok(seen.length >= 3, `too few frames seen: ${seen}`);
  for (let i = 1; i < seen.length; ++i) assert.equal(seen[i], step(seen[i - 1], by), `frames seen: ${seen}`);
}

// The page after the program ended: the form and its controls out of view, a live region
// saying so with a button to start again, and no timer or frame callback left.
export async function assertEnded(page) {
  const end = Date.now() + 3000;
  while (!(await page.evaluate(`document.getElementById('window').hidden`)) && Date.now() < end) await sleep(20);
  const state = await page.evaluate(`(() => {
    const ended = document.getElementById('ended'), again = document.getElementById('again');
    return { formShown: document.getElementById('form1').offsetHeight > 0, role: ended.getAttribute('role'),
             text: ended.textContent, again: !again.hidden && again.offsetHeight >= 44 }; })()`);
  assert.equal(state.formShown, false, 'the form is still shown');
  assert.equal(state.role, 'status');
  assert.match(state.text, /ended/i);
  assert.ok(state.again, 'no Start again button');
  await sleep(300);
  assert.deepEqual(await page.evaluate('[...osmindelPending]'), [], 'timers left running');
  const paints = await page.evaluate('osmindelPaints.length');
  await sleep(300);
  assert.equal(await page.evaluate('osmindelPaints.length'), paints, 'still painting');
}
