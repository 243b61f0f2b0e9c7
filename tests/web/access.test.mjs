// The page to a screen reader and to those who ask for less motion: the accessibility
// tree as Chromium builds it, a start stopped on the first frame, and the end that says
// so and offers a fresh start.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { assertEnded, assertRuns, expectShown, settled, sleep, step, useBrowser, watch } from './form.mjs';

const session = useBrowser();

// The page's accessibility tree: each node's role, name and whether it is ignored.
async function axNodes(page) {
  const { nodes } = await page.send('Accessibility.getFullAXTree');
  return nodes.filter(n => !n.ignored).map(n => ({ role: n.role?.value, name: n.name?.value ?? '' }));
}

async function clickOn(page, selector) {
  const box = await page.box(selector);
  await page.click(box.x + box.width / 2, box.y + box.height / 2);
}

test('the accessibility tree: a heading, the form an image named for what it shows and its keys, the five controls', () =>
  session.withPage({}, async page => {
    assert.equal(await page.evaluate('document.documentElement.lang'), 'en');
    const nodes = await axNodes(page);
    const heading = nodes.find(n => n.role === 'heading');
    assert.match(heading?.name ?? '', /^Osmindel +SpaceBar\+-\/\*mouse,\. ESC$/);
    const images = nodes.filter(n => n.role === 'image');
    assert.equal(images.length, 1, `images: ${JSON.stringify(images)}`);
    for (const word of [/valve train/, /plus/, /minus/, /space bar/, /Escape/, /pointer/, /click/]) {
      assert.match(images[0].name, word);
    }
    assert.deepEqual(nodes.filter(n => n.role === 'button').map(n => n.name), [
      'Run backwards (key -)', 'Run forwards (key +)', 'Stop, step back (key /)', 'Stop, step forward (key *)',
      'Switch frame set (key Space)']);
  }));

test('ended: a live region says so and its Start again button starts the program afresh, without a reload', () =>
  session.withPage({}, async page => {
    await page.evaluate('window.osmindelSamePage = true');
    // Moved on from the start, to the other set: a fresh start forgets all that.
    await page.key('*', { code: 'Digit8' });
    await page.key(' ', { code: 'Space' });
    assert.ok((await settled(page)) > 18);
    await page.key('Escape', { code: 'Escape', keyCode: 27 });
    await assertEnded(page);
    const nodes = await axNodes(page);
    const status = nodes.findIndex(n => n.role === 'status');
    assert.ok(status >= 0, 'no live region');
    assert.ok(nodes.slice(status).some(n => n.role === 'StaticText' && /ended/.test(n.name)), 'the live region says nothing');
    assert.ok(nodes.some(n => n.role === 'button' && n.name === 'Start again'));
    assert.equal(await page.evaluate('document.activeElement.id'), 'again', 'the Start again button has no focus');

    await clickOn(page, '#again');
    assert.equal(await page.evaluate('window.osmindelSamePage'), true, 'the page was reloaded');
    assert.equal(await page.evaluate(`document.getElementById('window').hidden`), false);
    const seen = await watch(page, 1300);
    assert.ok(seen[0] <= 3, `frames seen after the start: ${seen}`);
    assertRuns(seen.filter(h => h > 0), 1);
    // The fresh program takes keys and ends as the first did, and can start once more.
    await page.key('*', { code: 'Digit8' });
    const stopped = await settled(page);
    await page.key('*', { code: 'Digit8' });
    await expectShown(page, step(stopped, 1));
    await page.key('Escape', { code: 'Escape', keyCode: 27 });
    await assertEnded(page);
    await page.key('Enter', { code: 'Enter', keyCode: 13, text: '\r' });
    await expectShown(page, 3, 3000);
  }));

test('with reduced motion asked for, it starts stopped on its first frame, and the controls run it', () =>
  session.withPage({ media: [{ name: 'prefers-reduced-motion', value: 'reduce' }] }, async page => {
    await expectShown(page, 1);
    const paints = await page.evaluate('osmindelPaints.length');
    await sleep(1000);
    assert.equal(await settled(page, 200), 1);
    assert.equal(await page.evaluate('osmindelPaints.length'), paints, 'painted while stopped');
    await clickOn(page, '#controls button[data-key="*"]');
    await expectShown(page, 2);
    await clickOn(page, '#controls button[data-key="+"]');
    await expectShown(page, 4);
    assertRuns(await watch(page, 1000), 1);
  }));
