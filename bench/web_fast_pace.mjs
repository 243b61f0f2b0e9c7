// The web page at the fastest pace, for the bench (bench/driver.cpp runs it): the whole
// browser's processor time (every process of headless Chromium) over a span with the
// pointer on the picture's top-left inner pixel, and a blank page's over the same span.
// Usage: node bench/web_fast_pace.mjs PAGE.html SECONDS; prints one line,
//   web <page % of one core> <blank page % of one core>
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { Browser, treeCpu } from '../tests/web/browser.mjs';

const [pagePath, span] = [resolve(process.argv[2]), Number(process.argv[3] ?? 10)];
const sleep = ms => new Promise(r => setTimeout(r, ms));

async function cpuOver(url, atTopLeft) {
  const browser = await Browser.launch();
  try {
    const page = await browser.newPage();
    await page.send('Emulation.setFocusEmulationEnabled', { enabled: true });
    await page.navigate(url);
    await sleep(1000);
    // The inner area starts 2 CSS pixels into the form, below the caption bar; its top-left
    // pixel sets k = 0.
    if (atTopLeft) {
      const form = await page.box('#form1');
      await page.mouse('mouseMoved', form.x + 2, form.y + 2);
    }
    await sleep(1000);
    const before = treeCpu(browser.child.pid);
    await sleep(span * 1000);
    return (treeCpu(browser.child.pid) - before) / (span * 10);
  } finally {
    await browser.close();
  }
}

const page = await cpuOver(pathToFileURL(pagePath).href, true);
const blank = await cpuOver('about:blank', false);
console.log(`web ${page.toFixed(3)} ${blank.toFixed(3)}`);
