// Measurement run (not a test): the page's size, navigation to the first frame (in
// Chromium and in Firefox), the pace
// at start-up (250 ms) and at mouse mode's (20 ms), and the browser's processor time at
// the start-up pace and stopped, beside a blank page's. Usage: node tests/web/measure.mjs [page.html]
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

import { Browser, treeCpu } from './browser.mjs';
import { Firefox } from './firefox.mjs';

const pagePath = resolve(process.argv[2] ?? 'build-web/osmindel.html');
const url = pathToFileURL(pagePath).href;
const sleep = ms => new Promise(r => setTimeout(r, ms));
const observer = `window.osmindelPaints = [];
  // The first few calls as they come: the edge's paint and the first frame's may lie
  // within a millisecond of each other (Firefox's clock counts whole milliseconds).
  window.osmindelCalls = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...a) {
    const now = performance.now();
    if (osmindelCalls.length < 4) osmindelCalls.push(now);
    // One frame's rectangles come one right after another: they count as one paint.
    if (!(osmindelPaints.length && now - osmindelPaints.at(-1) < 1)) osmindelPaints.push(now);
    else osmindelPaints[osmindelPaints.length - 1] = now;
    return put.apply(this, a);
  };`;

const stats = values => {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  const q = p => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  return `mean ${mean.toFixed(2)}, median ${q(0.5).toFixed(2)}, p95 ${q(0.95).toFixed(2)}, min ${sorted[0].toFixed(2)}, max ${sorted.at(-1).toFixed(2)} ms (n=${values.length})`;
};
const intervals = times => times.slice(1).map((t, i) => t - times[i]);

async function open(browser, target = url) {
  const page = await browser.newPage();
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source: observer });
  await page.send('Emulation.setFocusEmulationEnabled', { enabled: true });
  await page.navigate(target);
  return page;
}

async function cpuOver(target, seconds, { stop = false } = {}) {
  const browser = await Browser.launch();
  try {
    const page = await open(browser, target);
    await sleep(1000);
    if (stop) await page.key('*', { code: 'Digit8' });
    await sleep(1000);
    const before = treeCpu(browser.child.pid);
    await sleep(seconds * 1000);
    return (treeCpu(browser.child.pid) - before) / (seconds * 10);  // percent of one core
  } finally {
    await browser.close();
  }
}

const html = readFileSync(pagePath);
console.log(`file: ${html.length} bytes, gzipped ${gzipSync(html, { level: 9 }).length} bytes`);

// Call 0 paints the edge; call 1 the start-up's frame.
const firefox = await Firefox.launch();
try {
  await firefox.preload(observer);
  const firsts = [];
  for (let i = 0; i < 10; ++i) {
    await firefox.navigate('about:blank');
    await firefox.navigate(url);
    await sleep(400);
    firsts.push((await firefox.evaluate('osmindelCalls'))[1]);
  }
  console.log(`Firefox: navigation start to the first frame drawn: ${stats(firsts)}`);
} finally {
  await firefox.close();
}

const browser = await Browser.launch();
try {
  const firsts = [];
  for (let i = 0; i < 10; ++i) {
    const page = await open(browser);
    await sleep(400);
    firsts.push((await page.evaluate('osmindelCalls'))[1]);
    await browser.send('Target.closeTarget', { targetId: page.targetId });
  }
  console.log(`Chromium: navigation start to the first frame drawn: ${stats(firsts)}`);

  const page = await open(browser);
  await sleep(6300);
  console.log(`start-up pace (250 ms): ${stats(intervals((await page.evaluate('osmindelPaints')).slice(2)))}`);

  // Mouse mode's pace: in mouse mode a move sets it; a click then runs on at it.
  await page.send('Input.dispatchMouseEvent', { type: 'mousePressed', x: 102, y: 102, button: 'left', buttons: 1, clickCount: 1 });
  await page.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: 102, y: 102, button: 'left', buttons: 0, clickCount: 1 });
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: 102, y: 110, button: 'none', buttons: 0 });
  await sleep(700);
  await page.send('Input.dispatchMouseEvent', { type: 'mousePressed', x: 102, y: 110, button: 'left', buttons: 1, clickCount: 1 });
  await page.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: 102, y: 110, button: 'left', buttons: 0, clickCount: 1 });
  const from = (await page.evaluate('osmindelPaints')).length + 1;
  await sleep(3000);
  console.log(`mouse mode's pace (20 ms): ${stats(intervals((await page.evaluate('osmindelPaints')).slice(from)))}`);
} finally {
  await browser.close();
}

const seconds = 20;
const running = await cpuOver(url, seconds), stopped = await cpuOver(url, seconds, { stop: true });
const blank = await cpuOver('about:blank', seconds);
console.log(`browser processor time over ${seconds} s, % of one core: page at 4 frames/s ${running.toFixed(2)}, ` +
            `page stopped ${stopped.toFixed(2)}, blank page ${blank.toFixed(2)}`);
