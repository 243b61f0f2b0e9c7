// The page as a whole: what it shows at start-up and at its pace, every frame beside the
// export tool's, a dense display, and the page opened from disk, from a
// web server and inside an iframe without asking for anything else.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { describe, test } from 'node:test';

import { assertRuns, expectShown, otherSet, pagePath, pageUrl, settled, sleep, started, step, useBrowser, watch } from './form.mjs';

const session = useBrowser();

describe('start-up', () => {
  test('the caption is the title; the first frame, then forwards a frame at a time at 4 a second', () =>
    session.withPage({ wait: false }, async page => {
      await started(page);
      // The start-up's own first frame gives way to the first turn's before the browser
      // paints; on a busy machine the first screenshot may come only after the first pause.
      const seen = await watch(page, 1300);
      assert.ok(seen[0] === 2 || seen[0] === 3, `frames seen: ${seen}`);
      for (let i = 1; i < seen.length; ++i) assert.equal(seen[i], step(seen[i - 1], 1), `frames seen: ${seen}`);
      assert.equal(await page.evaluate('document.title'), 'Osmindel SpaceBar+-/*mouse,. ESC');
      // From the first turn on (after the edge's and the start-up's paints); the median, as a
      // busy machine may split one frame's rectangles into two paints.
      const paints = await page.evaluate('osmindelPaints');
      const gaps = paints.slice(3).map((t, i) => t - paints[2 + i]).sort((a, b) => a - b);
      const median = gaps[Math.floor(gaps.length / 2)];
      assert.ok(gaps.length >= 3 && median > 225 && median < 300, `turns ${gaps.map(Math.round)} ms apart`);
    }));

  test('the form is Picture1 below the caption bar, its sunken edge around the inner area', () => session.withPage({}, async page => {
    const form = await page.box('#form1'), caption = await page.box('#caption');
    assert.deepEqual(form, { x: 0, y: caption.y + caption.height, width: 253, height: 282 });
    assert.equal(await page.evaluate(`document.getElementById('caption').textContent`), 'Osmindel  SpaceBar+-/*mouse,. ESC');
    assert.ok(caption.width >= 253 && caption.height >= 20, `caption bar ${JSON.stringify(caption)}`);
    const capture = await page.capture({ x: form.x, y: form.y, width: 253, height: 282 });
    const grey = (x, y) => capture.rgba[(y * capture.width + x) * 4];
    const edge = [[0, 0, 0x80], [0, 281, 0x80], [251, 0, 0x80], [1, 1, 0x40], [1, 281, 0x40], [250, 1, 0x40],
      [251, 1, 0xc0], [251, 281, 0xc0], [252, 0, 0xff], [252, 281, 0xff]];
    for (const [x, y, value] of edge) assert.equal(grey(x, y), value, `edge pixel (${x}, ${y})`);
  }));
});

test('every frame is the export tool\'s, stepped through with * and the space bar', () => session.withPage({}, async page => {
  const form = await page.box('#form1');
  await page.mouse('mouseMoved', form.x + 2, form.y + 2);  // the fastest pace, so each step shows at once
  await page.key('*', { code: 'Digit8' });
  let holder = await settled(page);
  const seen = new Set([holder]);
  for (let i = 0; i < 35; ++i) {
    if (i === 17) {
      await page.key(' ', { code: 'Space' });
      holder = otherSet(holder);
    } else {
      await page.key('*', { code: 'Digit8' });
      holder = step(holder, 1);
    }
    await expectShown(page, holder);
    seen.add(holder);
  }
  assert.equal(seen.size, 36);
}));


describe('it runs once it can be seen', () => {
  test('a tab opened in the background starts when it is brought to the front', async () => {
    // In front of it, another tab: without one the background tab is the one on show.
    const front = await session.browser.newPage();
    const page = await session.browser.newPage({ background: true });
    try {
      await page.send('Page.addScriptToEvaluateOnNewDocument', { source: 'window.osmindelPaints = 0; const put = CanvasRenderingContext2D.prototype.putImageData; CanvasRenderingContext2D.prototype.putImageData = function (...a) { ++osmindelPaints; return put.apply(this, a); };' });
      page.session = session;
      await page.navigate(pageUrl);
      await sleep(600);
      assert.equal(await page.evaluate('document.visibilityState'), 'hidden');
      assert.equal(await page.evaluate('osmindelPaints'), 1, 'more than the edge painted while hidden');
      await page.send('Page.bringToFront');
      await started(page);
      assertRuns((await watch(page, 1300)).filter(h => h > 0), 1);
    } finally {
      await session.browser.send('Target.closeTarget', { targetId: page.targetId });
      await session.browser.send('Target.closeTarget', { targetId: front.targetId });
    }
  });
});

describe('opening', () => {
  // Serves the page, and a page that holds it in an iframe, on the loopback address.
  async function withServer(body) {
    const html = readFileSync(pagePath);
    const server = createServer((request, response) => {
      if (request.url === '/osmindel.html') {
        response.writeHead(200, { 'content-type': 'text/html' }).end(html);
      } else if (request.url === '/embed.html') {
        response.writeHead(200, { 'content-type': 'text/html' })
          .end('<!DOCTYPE html><link rel="icon" href="data:,"><body style="margin:0"><iframe src="osmindel.html" width="260" height="372" ' +
               'style="position:absolute;left:40px;top:30px;border:0"></iframe>');
      } else {
        response.writeHead(404).end();
      }
    });
    await new Promise(r => server.listen(0, '127.0.0.1', r));
    try {
      return await body(`http://127.0.0.1:${server.address().port}`);
    } finally {
      server.close();
    }
  }

  // The page loads, and asks for nothing beyond `allowed`.
  async function expectRequests(page, allowed, run) {
    const requested = [];
    const listener = m => {
      // The WebAssembly comes from a data: URL inside the page, which is no request.
      const url = m.method === 'Network.requestWillBeSent' && m.params.request.url;
      if (url && !url.startsWith('data:')) requested.push(url.slice(0, 200));
    };
    page.browser.listeners.add(listener);
    await page.send('Network.enable');
    try {
      await run();
      await sleep(500);
    } finally {
      page.browser.listeners.delete(listener);
    }
    assert.deepEqual(requested.filter(url => !allowed.includes(url)), [], 'requests beyond the page');
  }

  test('from disk', () => session.withPage({ url: 'about:blank', wait: false }, async page => {
    await expectRequests(page, [pageUrl], async () => {
      await page.navigate(pageUrl);
      await started(page);
    });
  }));

  test('from a web server', () => withServer(origin => session.withPage({ url: 'about:blank', wait: false }, async page => {
    await expectRequests(page, [`${origin}/osmindel.html`], async () => {
      await page.navigate(`${origin}/osmindel.html`);
      await started(page);
    });
  })));

  test('inside an iframe it runs without the focus; a click focuses it and is the program\'s click', () =>
    withServer(origin => session.withPage({ url: 'about:blank', wait: false }, async page => {
      await expectRequests(page, [`${origin}/embed.html`, `${origin}/osmindel.html`], async () => {
        await page.navigate(`${origin}/embed.html`);
        const end = Date.now() + 5000;
        let form;
        while (!(form = await page.evaluate(`(() => { const d = document.querySelector('iframe').contentDocument;
            const f = d && d.getElementById('form1'); if (!f) return null; const r = f.getBoundingClientRect();
            return { x: 40 + r.x, y: 30 + r.y }; })()`))) {
          assert.ok(Date.now() < end, 'no form in the iframe');
          await sleep(20);
        }
        // The README's iframe holds all of the page, the caption bar and the buttons too.
        assert.deepEqual(await page.evaluate(`(() => { const e = document.querySelector('iframe').contentDocument.documentElement;
          return [e.scrollWidth <= 260, e.scrollHeight <= 372]; })()`), [true, true], 'the iframe scrolls');
        const inFrame = () => page.evaluate(`document.activeElement === document.querySelector('iframe')`);
        assert.equal(await inFrame(), false);
        const seen = await watch(page, 1300, form);
        assert.ok(seen.length >= 4 && seen.at(-1) > 0, `frames seen unfocused: ${seen}`);
        // A key goes to the focused page around it, not to the program.
        await page.key('*', { code: 'Digit8' });
        assertRuns((await watch(page, 800, form)).filter(h => h > 0), 1);
        // The click focuses the frame and turns mouse mode on: the next move stops the run.
        await page.click(form.x + 100, form.y + 100);
        assert.equal(await inFrame(), true, 'the click did not focus the iframe');
        await page.mouse('mouseMoved', form.x + 100, form.y + 110);
        const stopped = await settled(page, 400, 5000, form);
        await page.key(' ', { code: 'Space' });
        await expectShown(page, otherSet(stopped), 3000, form);
      });
    })));
});
