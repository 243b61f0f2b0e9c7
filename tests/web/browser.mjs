// Headless Chromium driven over the DevTools protocol on a pipe (fd 3 carries commands to
// the browser, fd 4 its answers and events, each message JSON ended by a NUL), with no
// package beyond Node's own; and what the page tests read back: PNG screenshots decoded
// to pixels, and the export tool's 1-bit BMP frames.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

// The first of `names` that is a command on PATH, or undefined.
export function findOnPath(names) {
  for (const name of names) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim();
    if (found) return found;
  }
  return undefined;
}

export function chromiumPath() {
  if (process.env.OSMINDEL_CHROMIUM) return process.env.OSMINDEL_CHROMIUM;
  const found = findOnPath(['chromium', 'chromium-browser', 'google-chrome']);
  if (found) return found;
  throw new Error('no Chromium found on PATH (or in OSMINDEL_CHROMIUM)');
}

// Whether any process is still in process group `group` (so that its id is still its own).
function groupAlive(group) {
  for (const pid of readdirSync('/proc').filter(name => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]) === group) return true;
    } catch { /* gone */ }
  }
  return false;
}

// Kills what is left of the browser's process group; only while it has members, so that
// the kill never reaches a stranger that took its number over.
export function endGroup(child) {
  try {
    if (groupAlive(child.pid)) process.kill(-child.pid, 'SIGKILL');
  } catch { /* none left */ }
}

// The browser's process group is killed when this process ends, however it ends: an
// uncaught error, a signal, or tests that never reach their clean-up. Returns what stops
// that watch (once the browser is closed).
export function endWithThisProcess(child) {
  const end = () => endGroup(child);
  const signals = ['SIGTERM', 'SIGINT', 'SIGHUP'];
  const onSignal = signal => {
    end();
    process.kill(process.pid, signal);
  };
  process.on('exit', end);
  for (const signal of signals) process.once(signal, onSignal);
  return () => {
    process.off('exit', end);
    for (const signal of signals) process.off(signal, onSignal);
  };
}

export class Browser {
  // `extra`: more command-line arguments (a forced device scale factor, say).
  static async launch(extra = []) {
    const profile = mkdtempSync(join(tmpdir(), 'osmindel-chromium-'));
    // The closed network refuses Chromium's own connections: none are made.
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-renderer-backgrounding', '--disable-background-timer-throttling',
      `--user-data-dir=${profile}`, '--remote-debugging-pipe', ...extra, 'about:blank'];
    if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium refuses root otherwise
    // In a process group of its own, so that its helper processes end with it.
    const child = spawn(chromiumPath(), args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'], detached: true });
    const browser = new Browser(child, profile);
    browser.unwatch = endWithThisProcess(child);
    await browser.send('Target.getTargets');
    return browser;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = new Set();
    this.stderr = '';
    child.stderr.on('data', d => { this.stderr = (this.stderr + d).slice(-4000); });
    let buffer = Buffer.alloc(0);
    child.stdio[4].on('data', chunk => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let end; (end = buffer.indexOf(0)) >= 0; buffer = buffer.subarray(end + 1)) {
        this.dispatch(JSON.parse(buffer.subarray(0, end).toString('utf8')));
      }
    });
    this.exited = new Promise(resolve => child.on('exit', resolve));
    child.on('exit', () => {
      for (const { reject } of this.pending.values()) reject(new Error(`Chromium exited: ${this.stderr}`));
      this.pending.clear();
    });
  }

  dispatch(message) {
    if (message.id !== undefined) {
      const waiter = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (!waiter) return;
      if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
      else waiter.resolve(message.result);
      return;
    }
    for (const listener of this.listeners) listener(message);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(message) + '\0');
    });
  }

  // A new tab; `background` opens it behind the others, hidden.
  async newPage({ background = false } = {}) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank', background });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, targetId, sessionId);
    await page.send('Page.enable');
    await page.send('Runtime.enable');
    return page;
  }

  async close() {
    try {
      await Promise.race([this.send('Browser.close'), new Promise(r => setTimeout(r, 2000))]);
    } catch { /* already gone */ }
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
    await this.exited;
    endGroup(this.child);
    this.unwatch();
    // Its helpers may still be writing to the profile for a moment after it ends.
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// What a page of either browser has alike, read through its own evaluate: the pixel ratio
// and the boxes of elements.
export class PageBase {
  constructor() { this.setRatio(1); }

  // The device pixel ratio the page is emulated at, and the whole device pixels a picture
  // pixel then takes.
  setRatio(ratio) {
    this.ratio = ratio;
    this.scale = Math.max(1, Math.round(ratio));
  }

  // The CSS-pixel box of an element in the page, as getBoundingClientRect gives it.
  box(selector) {
    return this.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height }; })()`);
  }
}

export class Page extends PageBase {
  constructor(browser, targetId, sessionId) {
    super();
    Object.assign(this, { browser, targetId, sessionId });
  }

  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

  // The next event `method` of this page (matching `predicate`), within `timeout` ms.
  waitFor(method, predicate = () => true, timeout = 5000) {
    return new Promise((resolve, reject) => {
      const listener = m => {
        if (m.sessionId === this.sessionId && m.method === method && predicate(m.params)) {
          this.browser.listeners.delete(listener);
          clearTimeout(timer);
          resolve(m.params);
        }
      };
      const timer = setTimeout(() => {
        this.browser.listeners.delete(listener);
        reject(new Error(`no ${method} within ${timeout} ms`));
      }, timeout);
      this.browser.listeners.add(listener);
    });
  }

  async navigate(url) {
    const loaded = this.waitFor('Page.loadEventFired');
    const { errorText } = await this.send('Page.navigate', { url });
    if (errorText) throw new Error(`navigation to ${url}: ${errorText}`);
    await loaded;
  }

  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate',
      { expression, returnByValue: true, awaitPromise: true });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  }

  // The pixels of a CSS-pixel rectangle at the device's pixel ratio.
  async capture(clip) {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png', clip: { ...clip, scale: 1 }, captureBeyondViewport: true });
    return decodePng(Buffer.from(data, 'base64'));
  }

  key(key, { code = '', ctrl = false, keyCode = 0, text } = {}) {
    const typed = text ?? (key.length === 1 && !ctrl ? key : '');
    const common = { key, code, modifiers: ctrl ? 2 : 0, windowsVirtualKeyCode: keyCode };
    return this.send('Input.dispatchKeyEvent', { type: typed ? 'keyDown' : 'rawKeyDown', text: typed, ...common })
      .then(() => this.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common }));
  }

  mouse(type, x, y, { button = 'none', buttons = 0, clickCount = 0 } = {}) {
    return this.send('Input.dispatchMouseEvent', { type, x, y, button, buttons, clickCount });
  }

  async click(x, y, clickCount = 1) {
    await this.mouse('mousePressed', x, y, { button: 'left', buttons: 1, clickCount });
    await this.mouse('mouseReleased', x, y, { button: 'left', buttons: 0, clickCount });
  }

  touch(type, points) {
    return this.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y]) => ({ x, y })) });
  }
}

// The processor time (user + system, in ms) of a process and all its descendants.
export function treeCpu(root) {
  const children = new Map();
  const ticks = new Map();
  for (const pid of readdirSync('/proc').filter(name => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(pid));
      ticks.set(Number(pid), Number(fields[11]) + Number(fields[12]));
    } catch { /* gone */ }
  }
  let total = 0;
  for (const stack = [root]; stack.length;) {
    const pid = stack.pop();
    total += ticks.get(pid) ?? 0;
    stack.push(...(children.get(pid) ?? []));
  }
  return total * 10;  // 100 ticks a second
}

// An 8-bit RGB or RGBA PNG, not interlaced, as Chromium writes them: { width, height, rgba }.
export function decodePng(png) {
  let offset = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (offset < png.length) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('latin1', offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) throw new Error('unexpected PNG format');
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? rows[y * stride + i - channels] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? rows[(y - 1) * stride + i - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rows[y * stride + i] = (line[i] + predictor) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let p = 0; p < width * height; ++p) {
    for (let k = 0; k < 3; ++k) rgba[p * 4 + k] = rows[p * channels + k];
    rgba[p * 4 + 3] = channels === 4 ? rows[p * channels + 3] : 255;
  }
  return { width, height, rgba };
}

// The export tool's frames, Image1.bmp .. Image36.bmp in `dir`: each a function (x, y) ->
// whether the pixel is white.
export function readFrames(dir) {
  const frames = [];
  for (let holder = 1; holder <= 36; ++holder) {
    const bmp = readFileSync(join(dir, `Image${holder}.bmp`));
    const bits = bmp.readUInt32LE(10);
    frames.push((x, y) => (bmp[bits + (279 - y) * 32 + (x >> 3)] & (0x80 >> (x & 7))) !== 0);
  }
  return frames;
}
