// The page on other devices: a phone (its viewport, touch, a ratio of 3) with the caption
// bar and the controls on screen, fractional device pixel ratios and a zoomed page drawn
// in whole device pixels, a ratio that changes, and the controls from the keyboard.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { assertFitted, assertRuns, expectShown, otherSet, settled, shown, sleep, step, useBrowser, watch } from './form.mjs';

const session = useBrowser();

const controls = [
  { key: '-', name: 'Run backwards (key -)' },
  { key: '+', name: 'Run forwards (key +)' },
  { key: '/', name: 'Stop, step back (key /)' },
  { key: '*', name: 'Stop, step forward (key *)' },
  { key: ' ', name: 'Switch frame set (key Space)' },
];
const control = key => `#controls button[data-key="${key}"]`;

async function tap(page, selector) {
  const box = await page.box(selector);
  const at = [box.x + box.width / 2, box.y + box.height / 2];
  await page.touch('touchStart', [at]);
  await page.touch('touchEnd', []);
}

test('on a 360 px phone at a ratio of 3: the caption bar, the form and the controls fit; a tap on a control is its key', () =>
  session.withPage({ mobile: true, dpr: 3, width: 360, height: 740 }, async page => {
    const caption = await page.box('#caption'), form = page.origin;
    assert.equal(await page.evaluate(`document.getElementById('caption').textContent`), 'Osmindel  SpaceBar+-/*mouse,. ESC');
    assert.ok(caption.y >= 0 && caption.y + caption.height <= form.y, `caption bar ${JSON.stringify(caption)} above ${JSON.stringify(form)}`);
    assert.deepEqual([form.width, form.height], [253, 282]);
    assert.equal(await page.evaluate('document.documentElement.scrollWidth'), 360, 'the page scrolls sideways');
    for (const { key, name } of controls) {
      const box = await page.box(control(key));
      assert.ok(box.width >= 44 && box.height >= 44, `${name}: ${box.width} × ${box.height}`);
      assert.ok(box.y >= form.y + form.height && box.x >= 0 && box.x + box.width <= 360 && box.y + box.height <= 740,
                `${name} at ${JSON.stringify(box)}`);
    }
    // From the start-up's run: * steps once and stops, then each control acts as its key.
    await tap(page, control('*'));
    const stopped = await settled(page);
    assert.ok(stopped > 0, `stopped on ${stopped}`);
    await tap(page, control('*'));
    await expectShown(page, step(stopped, 1));
    await tap(page, control('/'));
    await expectShown(page, stopped);
    await tap(page, control(' '));
    await expectShown(page, otherSet(stopped));
    await tap(page, control('+'));
    await expectShown(page, step(otherSet(stopped), 2));
    assertRuns(await watch(page, 1000), 1);
    await tap(page, control('-'));
    await sleep(400);
    assertRuns(await watch(page, 1000), -1);
  }));

describe('whole device pixels: k × k of them a picture pixel, k the whole number nearest the ratio', () => {
  const cases = [
    { name: 'a laptop at 125 %', ratio: 1.25 },
    { name: 'a laptop at 150 %', ratio: 1.5 },
    { name: 'a phone at 2.625', ratio: 2.625 },
    { name: 'zoomed out to 80 %', ratio: 0.8 },
  ];
  for (const c of cases) {
    describe(c.name, () => {
      const screen = useBrowser({ ratio: c.ratio });
      test('the canvas is 253 k × 282 k, shown at that many device pixels, every block sharp', () => screen.withPage({}, async page => {
        const k = Math.max(1, Math.round(c.ratio));
        assert.ok(Math.abs((await page.evaluate('devicePixelRatio')) - c.ratio) < 1e-6);
        assert.deepEqual(await page.evaluate('[form1.width, form1.height]'), [253 * k, 282 * k]);
        assert.ok(Math.abs(page.origin.width * c.ratio - 253 * k) < 0.05, `${page.origin.width} CSS pixels wide`);
        assert.ok(Math.abs(page.origin.height * c.ratio - 282 * k) < 0.05, `${page.origin.height} CSS pixels high`);
        // A stretched or blurred drawing has uneven or grey blocks: holder 0.
        const holder = await shown(page);
        assert.ok(holder > 0, `the form shows ${holder}, not a frame in whole device pixels`);
      }));
    });
  }

  // Emulated: a zoom changes the ratio and the viewport's size in CSS pixels together.
  test('the ratio changing under a running page: the size and the drawing follow', () => session.withPage({}, async page => {
    for (const ratio of [2, 1.5, 3, 1]) {
      await page.send('Emulation.setDeviceMetricsOverride',
        { width: Math.round(600 / ratio), height: Math.round(900 / ratio), deviceScaleFactor: ratio, mobile: false });
      page.setRatio(ratio);
      // The canvas's size, and its CSS size (which alone changes from 2 to 1.5).
      await assertFitted(page, ratio);
    }
  }));
});

test('Tab goes to the form, then to each control, with a focus ring; Enter and the space bar work a control', () =>
  session.withPage({}, async page => {
    const focused = () => page.evaluate(`(() => { const e = document.activeElement, s = getComputedStyle(e);
      return { id: e.id, key: e.dataset.key ?? null, ring: s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 2 }; })()`);
    await page.key('Tab', { code: 'Tab', keyCode: 9 });
    assert.deepEqual(await focused(), { id: 'form1', key: null, ring: true });
    for (const { key } of controls) {
      await page.key('Tab', { code: 'Tab', keyCode: 9 });
      assert.deepEqual(await focused(), { id: '', key, ring: true });
    }
    // On "switch frame set", the space bar is the control's: it switches once, not twice.
    await page.key('*', { code: 'Digit8' });
    const stopped = await settled(page);
    await page.key(' ', { code: 'Space', keyCode: 32 });
    await expectShown(page, otherSet(stopped));
    await sleep(300);
    assert.equal(await settled(page, 200), otherSet(stopped));
    // Back on "step back", Enter steps back; the program's keys still work meanwhile.
    for (let i = 0; i < 2; ++i) await page.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Tab', code: 'Tab', modifiers: 8, windowsVirtualKeyCode: 9 });
    assert.equal((await focused()).key, '/');
    await page.key('Enter', { code: 'Enter', keyCode: 13, text: '\r' });
    await expectShown(page, step(otherSet(stopped), -1));
    await page.key('*', { code: 'Digit8' });
    await expectShown(page, otherSet(stopped));
  }));
