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
