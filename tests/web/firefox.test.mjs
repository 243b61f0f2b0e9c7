// The page in headless Firefox (Debian's firefox-esr), driven over WebDriver BiDi with
// real key and pointer input: it starts without the focus, its keys and controls, the
// zoom keys left to the browser, whole device pixels at a ratio of 1.5 and at ratios that
// change under it, reduced motion, and the end with its fresh start.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Firefox } from './firefox.mjs';
import { assertFitted, assertRuns, expectShown, exportedFrames, otherSet, pageUrl, settled, shown, sleep, started, step,
         watch } from './form.mjs';

const kEscape = '\uE00C', kControl = '\uE009';
const frames = exportedFrames();

// A Firefox of its own for each group of tests, with `prefs`; the page opened afresh in
// it for each test.
function useFirefox(prefs = {}, ratio = 1) {
  const session = {};
  before(async () => {
    session.firefox = await Firefox.launch(prefs);
    session.firefox.session = { frames };
    session.firefox.setRatio(ratio);
  });
  after(() => session.firefox?.close());
  session.open = async ({ wait = true } = {}) => {
    const page = session.firefox;
    await page.navigate('about:blank');
    await page.navigate(pageUrl);
    if (wait) await started(page);
    return page;
  };
  return session;
}

const centre = box => [box.x + box.width / 2, box.y + box.height / 2];
const control = key => `#controls button[data-key="${key}"]`;

describe('Firefox', () => {
  const session = useFirefox();

  test('it starts without the focus, headless: the first frame, then forwards a frame at a time', async () => {
    const page = await session.open({ wait: false });
    assert.equal(await page.evaluate('document.hasFocus()'), false);
    await started(page);
    assertRuns((await watch(page, 1300)).filter(h => h > 0), 1);
  });

  test('keys step and switch; the zoom keys and other keys with Control are the browser\'s', async () => {
    const page = await session.open();
    await page.keys('*');
    const stopped = await settled(page);
    await page.keys('*');
    await expectShown(page, step(stopped, 1));
    await page.keys('/', ' ');
    await expectShown(page, otherSet(stopped));
    await page.chord(kControl, '-');
    await page.chord(kControl, '+');
    await page.chord(kControl, '=');
    await page.chord(kControl, '.');
    await sleep(400);
    assert.equal(await settled(page, 200), otherSet(stopped), 'a key with Control turned the mechanism');
  });

  test('a click on a control is its key', async () => {
    const page = await session.open();
    await page.click(...centre(await page.box(control('*'))));
    const stopped = await settled(page);
    for (const [key, holder] of [['*', step(stopped, 1)], ['/', stopped], [' ', otherSet(stopped)]]) {
      await page.click(...centre(await page.box(control(key))));
      await expectShown(page, holder);
    }
    await page.click(...centre(await page.box(control('+'))));
    await expectShown(page, step(otherSet(stopped), 2));
    assertRuns(await watch(page, 1000), 1);
  });

  test('the device pixel ratio changing under a running page: whole device pixels at each', async () => {
    const page = await session.open();
    try {
      for (const ratio of [1.5, 2.625, 0.8, 1.25, 1]) {
        await page.send('browsingContext.setViewport', { context: page.context, devicePixelRatio: ratio });
        page.setRatio(ratio);
        // The canvas's size, and its CSS size (which alone changes from 0.8 to 1.25).
        await assertFitted(page, ratio);
      }
    } finally {
      await page.send('browsingContext.setViewport', { context: page.context, devicePixelRatio: null });
      page.setRatio(1);
    }
  });

  test('a double click ends it, a live region says so, and Start again starts it afresh', async () => {
    const page = await session.open();
    await page.evaluate('window.osmindelSamePage = true');
    const form = await page.box('#form1');
    await page.click(form.x + 100, form.y + 100, 2);
    const end = Date.now() + 3000;
    while (!(await page.evaluate(`document.getElementById('window').hidden`)) && Date.now() < end) await sleep(20);
    assert.match(await page.evaluate(`document.getElementById('ended').textContent`), /ended/);
    assert.equal(await page.evaluate('document.activeElement.id'), 'again');
    await page.click(...centre(await page.box('#again')));
    await started(page);
    assert.equal(await page.evaluate('window.osmindelSamePage'), true, 'the page was reloaded');
    assertRuns((await watch(page, 1000)).filter(h => h > 0), 1);
    await page.keys(kEscape);
    while (!(await page.evaluate(`document.getElementById('window').hidden`)) && Date.now() < end + 3000) await sleep(20);
    assert.equal(await page.evaluate(`document.getElementById('window').hidden`), true, 'Escape did not end it');
  });
});

describe('Firefox at a device pixel ratio of 1.5', () => {
  const session = useFirefox({ 'layout.css.devPixelsPerPx': '1.5' }, 1.5);

  test('the canvas is 506 × 564, shown pixel for pixel, every block sharp', async () => {
    const page = await session.open();
    assert.equal(await page.evaluate('devicePixelRatio'), 1.5);
    assert.deepEqual(await page.evaluate('[form1.width, form1.height]'), [506, 564]);
    assert.ok((await shown(page)) > 0, 'no frame in whole device pixels');
  });
});

describe('Firefox with reduced motion asked for', () => {
  const session = useFirefox({ 'ui.prefersReducedMotion': 1 });

  test('it starts stopped on the first frame; a control runs it', async () => {
    const page = await session.open();
    await expectShown(page, 1);
    await sleep(800);
    assert.equal(await settled(page, 200), 1);
    await page.click(...centre(await page.box(control('+'))));
    await expectShown(page, 3);
    assertRuns(await watch(page, 1000), 1);
  });
});
