// The page's pace: the start-up's 250 ms and mouse mode's 20 ms a turn, each within 1 %
// in the mean, and the pointer's place setting it: at the picture's bottom-right the
// desktop program's 2.83 ms a turn, about 350 turns a second, within 3 %. Turns faster
// than the screen are counted from the frames painted, each paint's frame position read
// from what it paints: fewer than 18 turns lie between two paints there. (In the middle
// of the picture, 1,400 turns a second, more than 18 lie between two of 60 a second.)
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sleep, useBrowser } from './form.mjs';

const session = useBrowser();

const mean = values => values.reduce((a, b) => a + b, 0) / values.length;
const gaps = times => times.slice(1).map((t, i) => t - times[i]);

test('start-up: 250 ms a turn, within 1 % in the mean', () => session.withPage({}, async page => {
  await sleep(3300);
  // From the first turn on, after the edge's and the start-up's paints.
  const turns = gaps((await page.evaluate('osmindelPaints')).slice(2));
  assert.ok(turns.length >= 10, `${turns.length} turns`);
  assert.ok(Math.abs(mean(turns) - 250) <= 2.5, `turns ${mean(turns).toFixed(2)} ms apart`);
}));

test('mouse mode: 20 ms a turn, within 1 % in the mean', () => session.withPage({}, async page => {
  const [x, y] = [page.origin.x + 102, page.origin.y + 102];
  // A click turns mouse mode on, a move sets its pace, a click runs on at that pace.
  await page.click(x, y);
  await page.mouse('mouseMoved', x, y + 8);
  await sleep(300);
  await page.click(x, y + 8);
  await sleep(200);
  const from = await page.evaluate('osmindelPaints.length');
  await sleep(2500);
  const turns = gaps((await page.evaluate('osmindelPaints')).slice(from));
  assert.ok(turns.length >= 100, `${turns.length} turns`);
  assert.ok(Math.abs(mean(turns) - 20) <= 0.2, `turns ${mean(turns).toFixed(3)} ms apart`);
}));

// Each paint's frame position (0..17) from the painted buffer: a pixel of the frame that
// is black in that position's frame of set 0 and white in every other, or -1.
function probes(frames) {
  const found = [];
  for (let position = 0; position < 18; ++position) {
    search: for (let y = 0; y < 280; ++y) {
      for (let x = 0; x < 249; ++x) {
        if (frames[position](x, y)) continue;
        let alone = true;
        for (let other = 0; other < 18 && alone; ++other) if (other !== position && !frames[other](x, y)) alone = false;
        if (alone) {
          found.push([x, y]);
          break search;
        }
      }
    }
  }
  return found;
}

test('the pointer at the bottom-right: 2.83 ms a turn, about 350 turns a second, within 3 %', () =>
  session.withPage({}, async page => {
    const at = probes(page.session.frames);
    assert.equal(at.length, 18, 'no pixel tells each position apart');
    await page.evaluate(`(() => {
      const at = ${JSON.stringify(at)};
      window.osmindelPositions = [];
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
        const k = image.width / 253;
        const position = at.findIndex(([x, y]) => image.data[(((2 + y) * k) * image.width + (2 + x) * k) * 4] === 0);
        osmindelPositions.push([performance.now(), position]);
        return put.call(this, image, ...rest);
      };
    })()`);
    await page.mouse('mouseMoved', page.origin.x + 2 + 248, page.origin.y + 2 + 279);
    await sleep(500);
    const from = await page.evaluate('osmindelPositions.length');
    await sleep(3000);
    const seen = (await page.evaluate('osmindelPositions')).slice(from).filter(([, p]) => p >= 0);
    // Between two paints 40 ms apart lie about 14 turns; a longer gap (a busy machine)
    // might hold 18 or more, which the positions cannot tell apart: it is left out.
    let turns = 0, millis = 0;
    for (let i = 1; i < seen.length; ++i) {
      const gap = seen[i][0] - seen[i - 1][0];
      if (gap >= 40) continue;
      turns += (seen[i][1] - seen[i - 1][1] + 18) % 18;
      millis += gap;
    }
    assert.ok(millis > 2000, `only ${millis} ms of paints less than 40 ms apart`);
    const perSecond = turns / (millis / 1000);
    assert.ok(Math.abs(perSecond - 350) <= 0.03 * 350, `${perSecond.toFixed(1)} turns a second`);
  }));
