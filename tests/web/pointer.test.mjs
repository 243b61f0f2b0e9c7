// The mouse, and touch, over the form: real input events, and the frames they turn.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { assertEnded, expectShown, settled, sleep, step, useBrowser } from './form.mjs';

const session = useBrowser();

// Whether the run goes on: frame after frame painted.
async function assertRunning(page) {
  const before = await page.evaluate('osmindelPaints.length');
  await sleep(400);
  const turns = (await page.evaluate('osmindelPaints.length')) - before;
  assert.ok(turns >= 5, `${turns} frames painted in 400 ms`);
}

// Picture pixels are CSS pixels at a ratio of 1: the inner area starts 2 in from the form's corner.
const over = (page, x, y) => [page.origin.x + 2 + x, page.origin.y + 2 + y];

describe('mouse', () => {
  test('a click starts mouse mode: each move down turns a frame forward, up back; a click ends it', () =>
    session.withPage({}, async page => {
      await page.click(...over(page, 100, 100));
      // The first move in mouse mode stops the run and steps once.
      await page.mouse('mouseMoved', ...over(page, 100, 101));
      const start = await settled(page);
      for (const [y, by] of [[110, 1], [120, 2], [130, 3], [125, 2], [90, 1]]) {
        await page.mouse('mouseMoved', ...over(page, 100, y));
        await expectShown(page, step(start, by));
      }
      await sleep(300);
      assert.equal(await settled(page), step(start, 1), 'turns without a move');
      // The run goes on as it was before mouse mode, at mouse mode's fast pace.
      await page.click(...over(page, 100, 90));
      await assertRunning(page);
    }));

  test('a pressed button keeps reporting moves outside the form', () => session.withPage({}, async page => {
    await page.click(...over(page, 100, 100));
    await page.mouse('mouseMoved', ...over(page, 100, 101));
    const start = await settled(page);
    await page.mouse('mousePressed', ...over(page, 100, 101), { button: 'left', buttons: 1, clickCount: 1 });
    await page.mouse('mouseMoved', 100, 380, { button: 'left', buttons: 1 });  // below the form
    await expectShown(page, step(start, 1));
    await page.mouse('mouseMoved', 380, 420, { button: 'left', buttons: 1 });
    await expectShown(page, step(start, 2));
    // Released outside: no click, so mouse mode goes on; back up over the picture is a step back.
    await page.mouse('mouseReleased', 380, 420, { button: 'left', buttons: 0, clickCount: 1 });
    await page.mouse('mouseMoved', ...over(page, 100, 150));
    await expectShown(page, step(start, 1));
    // Without a button, moves outside the form are not the program's.
    await page.mouse('mouseMoved', 100, 480);
    await sleep(200);
    assert.equal(await settled(page, 200), step(start, 1));
  }));

  test('the pointer\'s place sets the pace: the top-left corner is the fastest', () => session.withPage({}, async page => {
    await page.mouse('mouseMoved', ...over(page, 0, 0));
    await sleep(200);
    const before = await page.evaluate('osmindelPaints.length');
    await sleep(500);
    const turns = (await page.evaluate('osmindelPaints.length')) - before;
    assert.ok(turns > 20, `${turns} frames in 500 ms`);

  }));
});

describe('touch', () => {
  test('a tap starts mouse mode, a finger drawn down turns a frame a move, another tap ends it', () =>
    session.withPage({}, async page => {
      await page.touch('touchStart', [over(page, 100, 100)]);
      await page.touch('touchEnd', []);
      // The finger going down moves the pointer there: mouse mode's first move stops the run.
      await page.touch('touchStart', [over(page, 150, 50)]);
      const start = await settled(page);
      for (const [y, by] of [[70, 1], [90, 2], [110, 3], [100, 2], [120, 3], [130, 4]]) {
        await page.touch('touchMove', [over(page, 150, y)]);
        await expectShown(page, step(start, by));
      }
      // A drawn finger's lift is no tap: mouse mode goes on.
      await page.touch('touchEnd', []);
      await sleep(600);
      assert.equal(await settled(page, 200), step(start, 4));
      await page.touch('touchStart', [over(page, 150, 110)]);
      await page.touch('touchEnd', []);
      await assertRunning(page);
    }));
});

describe('ending', () => {
  test('a double click', () => session.withPage({}, async page => {
    await page.click(...over(page, 100, 100), 1);
    await page.click(...over(page, 101, 101), 2);
    await assertEnded(page);
  }));

  test('a double tap', () => session.withPage({}, async page => {
    for (let i = 0; i < 2; ++i) {
      await page.touch('touchStart', [over(page, 100, 100)]);
      await page.touch('touchEnd', []);
    }
    await assertEnded(page);
  }));

  test('two clicks too far apart do not end it', () => session.withPage({}, async page => {
    await page.click(...over(page, 100, 100), 1);
    await page.click(...over(page, 110, 100), 1);
    await sleep(300);
    assert.equal(await page.evaluate(`document.getElementById('window').hidden`), false);
  }));
});
