// Headless Firefox driven over WebDriver BiDi (its --remote-debugging-port), through a
// small WebSocket client of our own on Node's sockets: no package beyond Node's. Gives
// the page tests what browser.mjs gives them for Chromium: evaluate, capture, keys and
// the pointer, as real input events.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { PageBase, decodePng, endGroup, endWithThisProcess, findOnPath } from './browser.mjs';

export function firefoxPath() {
  if (process.env.OSMINDEL_FIREFOX) return process.env.OSMINDEL_FIREFOX;
  const found = findOnPath(['firefox-esr', 'firefox']);
  if (found) return found;
  throw new Error('no Firefox found on PATH (or in OSMINDEL_FIREFOX)');
}

// A WebSocket client: text messages only, each handed to `onMessage`.
class WebSocket {
  static open(port, path, onMessage) {
    return new Promise((resolve, reject) => {
      const socket = connect(port, '127.0.0.1');
      const key = randomBytes(16).toString('base64');
      socket.once('error', reject);
      socket.once('connect', () => socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\n` +
        `Connection: Upgrade\r\nSec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`));
      let buffer = Buffer.alloc(0), open = false;
      const client = new WebSocket(socket);
      socket.on('data', chunk => {
        buffer = Buffer.concat([buffer, chunk]);
        if (!open) {
          const end = buffer.indexOf('\r\n\r\n');
          if (end < 0) return;
          const head = buffer.subarray(0, end).toString('latin1');
          if (!/^HTTP\/1\.1 101/.test(head)) return reject(new Error(`WebSocket refused: ${head.split('\r\n')[0]}`));
          buffer = buffer.subarray(end + 4);
          open = true;
          resolve(client);
        }
        for (;;) {
          const frame = client.readFrame(buffer);
          if (!frame) break;
          buffer = buffer.subarray(frame.size);
          if (frame.opcode === 0x9) client.sendFrame(0xa, frame.payload);  // ping: pong
          else if (frame.opcode === 0x1 || frame.opcode === 0x0) {
            client.parts.push(frame.payload);
            if (frame.fin) {
              onMessage(Buffer.concat(client.parts).toString('utf8'));
              client.parts = [];
            }
          }
        }
      });
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.parts = [];
  }

  // The frame at the start of `data`, or null while it is not all there.
  readFrame(data) {
    if (data.length < 2) return null;
    let length = data[1] & 0x7f, offset = 2;
    if (length === 126) {
      if (data.length < 4) return null;
      length = data.readUInt16BE(2);
      offset = 4;
    } else if (length === 127) {
      if (data.length < 10) return null;
      length = Number(data.readBigUInt64BE(2));
      offset = 10;
    }
    if (data.length < offset + length) return null;
    return { fin: (data[0] & 0x80) !== 0, opcode: data[0] & 0x0f, payload: data.subarray(offset, offset + length),
             size: offset + length };
  }

  // A client's frames are masked.
  sendFrame(opcode, payload) {
    const mask = randomBytes(4);
    const length = payload.length;
    const head = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length])
      : length < 65536 ? Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 0xff])
      : Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | 127]), (() => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(length)); return b; })()]);
    const body = Buffer.from(payload);
    for (let i = 0; i < body.length; ++i) body[i] ^= mask[i & 3];
    this.socket.write(Buffer.concat([head, mask, body]));
  }

  send(text) { this.sendFrame(0x1, Buffer.from(text, 'utf8')); }
  close() { this.socket.destroy(); }
}

// A BiDi remote value as plain JavaScript.
function fromRemote(v) {
  switch (v.type) {
    case 'undefined': return undefined;
    case 'null': return null;
    case 'array': return v.value.map(fromRemote);
    case 'object': return Object.fromEntries(v.value.map(([k, x]) => [typeof k === 'string' ? k : fromRemote(k), fromRemote(x)]));
    case 'number': return typeof v.value === 'string' ? Number(v.value) : v.value;
    default: return v.value;
  }
}

export class Firefox extends PageBase {
  // `prefs`: more preferences for the fresh profile (a device pixel ratio, reduced motion).
  static async launch(prefs = {}) {
    const profile = mkdtempSync(join(tmpdir(), 'osmindel-firefox-'));
    // A quiet profile: nothing fetched, no first-run pages, nothing in the way of the page.
    const all = {
      'app.update.disabledForTesting': true, 'browser.shell.checkDefaultBrowser': false,
      'browser.startup.homepage_override.mstone': 'ignore', 'datareporting.policy.dataSubmissionEnabled': false,
      'toolkit.telemetry.reportingpolicy.firstRun': false, 'browser.newtabpage.enabled': false,
      'network.connectivity-service.enabled': false, 'network.captive-portal-service.enabled': false,
      'extensions.update.enabled': false, 'browser.safebrowsing.update.enabled': false,
      'browser.tabs.warnOnClose': false, 'dom.disable_open_during_load': false, ...prefs };
    writeFileSync(join(profile, 'user.js'),
      Object.entries(all).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
    const child = spawn(firefoxPath(), ['--headless', '--no-remote', '--profile', profile, '--remote-debugging-port=0',
      '--width=800', '--height=900', 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    // Its process group ends with this process, even when the launch itself fails.
    const unwatch = endWithThisProcess(child);
    let stderr = '';
    const port = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`Firefox gave no BiDi port: ${stderr.slice(-2000)}`)), 30000);
      child.stderr.on('data', d => {
        stderr = (stderr + d).slice(-8000);
        const found = /WebDriver BiDi listening on ws:\/\/[^:]+:(\d+)/.exec(stderr);
        if (found) {
          clearTimeout(timer);
          resolve(Number(found[1]));
        }
      });
      child.on('exit', () => reject(new Error(`Firefox exited: ${stderr.slice(-2000)}`)));
    });
    const firefox = new Firefox(child, profile);
    firefox.unwatch = unwatch;
    firefox.socket = await WebSocket.open(port, '/session', text => firefox.dispatch(JSON.parse(text)));
    await firefox.send('session.new', { capabilities: {} });
    const { contexts } = await firefox.send('browsingContext.getTree', {});
    firefox.context = contexts[0].context;
    return firefox;
  }

  constructor(child, profile) {
    super();
    Object.assign(this, { child, profile, nextId: 1, pending: new Map() });
    this.exited = new Promise(resolve => child.on('exit', resolve));
  }

  dispatch(message) {
    const waiter = message.id !== undefined && this.pending.get(message.id);
    if (!waiter) return;
    this.pending.delete(message.id);
    if (message.type === 'error') waiter.reject(new Error(`${waiter.method}: ${message.error}: ${message.message}`));
    else waiter.resolve(message.result);
  }

  send(method, params) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  // Runs `source` in every page before its own scripts.
  preload(source) { return this.send('script.addPreloadScript', { functionDeclaration: `() => { ${source} }` }); }

  navigate(url) { return this.send('browsingContext.navigate', { context: this.context, url, wait: 'complete' }); }

  async evaluate(expression) {
    const answer = await this.send('script.evaluate',
      { expression, target: { context: this.context }, awaitPromise: true, resultOwnership: 'none' });
    if (answer.type === 'exception') throw new Error(`${expression}: ${answer.exceptionDetails.text}`);
    return fromRemote(answer.result);
  }

  // The pixels of a CSS-pixel rectangle of the viewport, at the device pixel ratio.
  async capture(clip) {
    const { data } = await this.send('browsingContext.captureScreenshot',
      { context: this.context, origin: 'viewport', clip: { type: 'box', ...clip } });
    return decodePng(Buffer.from(data, 'base64'));
  }

  // Keys as WebDriver names them: a character, or '\uE00C' for Escape, '\uE009' Control.
  keys(...values) {
    const actions = [];
    for (const value of values) actions.push({ type: 'keyDown', value }, { type: 'keyUp', value });
    return this.send('input.performActions', { context: this.context, actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // Keys pressed together, released in the other order (Control and "-", say).
  chord(...values) {
    const actions = [...values.map(value => ({ type: 'keyDown', value })), ...values.reverse().map(value => ({ type: 'keyUp', value }))];
    return this.send('input.performActions', { context: this.context, actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // Pointer actions of the mouse, `steps` as input.performActions takes them.
  pointer(steps, pointerType = 'mouse') {
    return this.send('input.performActions', { context: this.context,
      actions: [{ type: 'pointer', id: pointerType, parameters: { pointerType }, actions: steps }] });
  }

  click(x, y, count = 1) {
    const steps = [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y) }];
    for (let i = 0; i < count; ++i) steps.push({ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 });
    return this.pointer(steps);
  }

  async close() {
    try {
      await Promise.race([this.send('browser.close', {}), new Promise(r => setTimeout(r, 3000))]);
    } catch { /* already gone */ }
    this.socket?.close();
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
    await this.exited;
    endGroup(this.child);
    this.unwatch();
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}
