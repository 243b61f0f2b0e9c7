// Keys in the page, typed as a keyboard types them (key, code and text), at the start-up
// pace, and what the form shows after each.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { assertEnded, assertRuns, expectShown, otherSet, settled, sleep, step, useBrowser, watch } from './form.mjs';

const session = useBrowser();

// Stops the run with "*" and returns the holder it stopped on.
async function stopped(page) {
  await page.key('*', { code: 'Digit8' });
  return settled(page);
}

describe('a key while stopped', () => {
  const cases = [
    { name: '* steps forward', key: '*', code: 'Digit8', by: 1 },
    { name: '. steps forward', key: '.', code: 'Period', by: 1 },
    { name: '/ steps back', key: '/', code: 'Slash', by: -1 },
    { name: 'keypad * steps forward', key: '*', code: 'NumpadMultiply', by: 1 },
    { name: 'keypad / steps back', key: '/', code: 'NumpadDivide', by: -1 },
    { name: 'keypad . with Num Lock off steps forward', key: 'Delete', code: 'NumpadDecimal', text: '', by: 1 },
    { name: 'the space bar switches the frame set', key: ' ', code: 'Space', other: true },
  ];
  for (const c of cases) {
    test(c.name, () => session.withPage({}, async page => {
      const before = await stopped(page);
      assert.ok(before > 0, `stopped on ${before}`);
      await page.key(c.key, { code: c.code, text: c.text });
      await expectShown(page, c.other ? otherSet(before) : step(before, c.by));
    }));
  }
});

describe('a key that runs', () => {
  // The first turn of a run skips one frame extra, then each turn moves one.
  const cases = [
    { name: '+ runs forwards', key: '+', code: 'Equal', by: 1 },
    { name: ', runs forwards', key: ',', code: 'Comma', by: 1 },
    { name: 'keypad + runs forwards', key: '+', code: 'NumpadAdd', by: 1 },
    { name: '- runs backwards', key: '-', code: 'Minus', by: -1 },
    { name: 'keypad - runs backwards', key: '-', code: 'NumpadSubtract', by: -1 },
  ];
  for (const c of cases) {
    test(c.name, () => session.withPage({}, async page => {
      const before = await stopped(page);
      await page.key(c.key, { code: c.code });
      await expectShown(page, step(before, 2 * c.by));
      assertRuns(await watch(page, 1000), c.by);
    }));
  }
});

describe('a key that ends', () => {
  const cases = [
    { name: 'Escape', key: 'Escape', code: 'Escape', keyCode: 27 },
    { name: 'Ctrl+[', key: '[', code: 'BracketLeft', ctrl: true, keyCode: 219 },
  ];
  for (const c of cases) {
    test(c.name, () => session.withPage({}, async page => {
      await sleep(300);
      await page.key(c.key, c);
      await assertEnded(page);
    }));
  }
});

test('the program\'s keys do not scroll the page, others still do', () => session.withPage({ height: 120 }, async page => {
  const before = await stopped(page);
  await page.key(' ', { code: 'Space', keyCode: 32 });
  await expectShown(page, otherSet(before));
  assert.equal(await page.evaluate('scrollY'), 0);
  await page.key('PageDown', { code: 'PageDown', keyCode: 34 });
  const end = Date.now() + 2000;
  while ((await page.evaluate('scrollY')) === 0 && Date.now() < end) await sleep(20);
  assert.ok((await page.evaluate('scrollY')) > 0, 'Page Down did not scroll');
}));

test('keys with Control, Alt or Meta are the browser\'s: the zoom keys and the rest leave the program alone', () =>
  session.withPage({}, async page => {
    const before = await stopped(page);
    // Heard after the program's own listener: whether it kept the key from the browser.
    await page.evaluate(`window.osmindelKept = []; addEventListener('keydown', e => osmindelKept.push(e.defaultPrevented))`);
    const ctrl = 2, alt = 1, meta = 4, shift = 8;
    const keys = [
      { name: 'Ctrl+-', key: '-', code: 'Minus', modifiers: ctrl, keyCode: 189 },
      { name: 'Ctrl+=', key: '=', code: 'Equal', modifiers: ctrl, keyCode: 187 },
      { name: 'Ctrl++ (Ctrl+Shift+=)', key: '+', code: 'Equal', modifiers: ctrl | shift, keyCode: 187 },
      { name: 'Ctrl+keypad -', key: '-', code: 'NumpadSubtract', modifiers: ctrl, keyCode: 109 },
      { name: 'Ctrl+keypad +', key: '+', code: 'NumpadAdd', modifiers: ctrl, keyCode: 107 },
      { name: 'Ctrl+*', key: '*', code: 'Digit8', modifiers: ctrl | shift, keyCode: 56 },
      { name: 'Ctrl+Escape', key: 'Escape', code: 'Escape', modifiers: ctrl, keyCode: 27 },
      { name: 'Alt+/', key: '/', code: 'Slash', modifiers: alt, keyCode: 191 },
      { name: 'Alt+[', key: '[', code: 'BracketLeft', modifiers: alt | ctrl, keyCode: 219 },
      { name: 'Meta+space', key: ' ', code: 'Space', modifiers: meta, keyCode: 32 },
      { name: 'Meta+.', key: '.', code: 'Period', modifiers: meta, keyCode: 190 },
    ];
    for (const k of keys) {
      const common = { key: k.key, code: k.code, modifiers: k.modifiers, windowsVirtualKeyCode: k.keyCode };
      await page.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...common });
      await page.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common });
    }
    await sleep(400);
    assert.equal(await settled(page, 200), before, 'a key with a modifier turned the mechanism');
    assert.equal(await page.evaluate(`document.getElementById('window').hidden`), false, 'a key with a modifier ended it');
    assert.deepEqual(await page.evaluate('osmindelKept'), keys.map(() => false), 'keys kept from the browser');
  }));
