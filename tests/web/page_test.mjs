// The web view in a real browser: Debian's chromium, headless, driven through its DevTools
// protocol, against the built kalvera-bench and its three simulated controllers (and once over
// kalvera-sim, to silence a device), then against the built kalvera-gateway with two lines of
// kalvera-sim controllers (KALVERA_GATEWAY; left out when it is not set). The page may reach
// nothing but the program on loopback. Skips (exit 77) only where no chromium is installed;
// KALVERA_CHROMIUM names another browser binary. KALVERA_BENCH is the bench host;
// KALVERA_BENCH_COMMAND, when set, is the command that starts another one instead (words split at
// blanks: the Windows build under Wine), and KALVERA_SIM then names the simulator.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join } from 'node:path';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const BENCH = process.env.KALVERA_BENCH_COMMAND ? process.env.KALVERA_BENCH_COMMAND.split(/\s+/).filter((w) => w)
                                                 : [process.env.KALVERA_BENCH];
const SIM = process.env.KALVERA_SIM || join(dirname(BENCH[0]), 'kalvera-sim');
// The signal that asks the bench host to end: Wine passes SIGINT on to a Windows program as
// Ctrl-C, and ends it at once on SIGTERM; natively both do the same.
const STOP = process.env.KALVERA_BENCH_COMMAND ? 'SIGINT' : 'SIGTERM';
const GATEWAY = process.env.KALVERA_GATEWAY;
const SCREENSHOT = process.env.KALVERA_SCREENSHOT;
const START_MS = 15000;
const CHANGE_MS = 15000;
const WRITE_MS = 20000;

function findChromium() {
  if (process.env.KALVERA_CHROMIUM) return process.env.KALVERA_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch { /* not here */ }
    }
  }
  return null;
}

// Starts a program (its command's words) that says where its web view listens; answers its
// process and URL once the standard error holds every text of `ready` as well.
function startServing(command, args, ready = []) {
  const program = command[0];
  const child = spawn(program, [...command.slice(1), ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no web view line from ${program}:\n` + errors)), START_MS);
    child.stderr.on('data', (chunk) => {
      errors += chunk;
      const m = errors.match(/web view on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m && ready.every((text) => errors.includes(text))) {
        clearTimeout(timer);
        resolve({ child, url: m[1], errors: () => errors });
      }
    });
    child.on('exit', (code) => reject(new Error(`${program} ended with ${code}:\n${errors}`)));
  });
}

// Starts the bench host serving on a port of the system's choice.
function startBench(args) { return startServing(BENCH, ['--serve', '0', ...args]); }

// A TCP port on loopback that nothing listened on a moment ago.
function freePort() {
  return new Promise((resolve) => {
    const server = createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A page that may only reach `origin`; every other request is refused and remembered.
async function openPage(browser, origin, foreign, problems, viewport = { width: 1400, height: 900 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    if (new URL(r.url()).origin === origin || r.url().startsWith('data:')) return r.continue();
    foreign.push(r.url());
    return r.abort();
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  // A refused write is an answer of its own; any other failed load is a fault of the page.
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) problems.push('console: ' + m.text());
  });
  page.on('response', (r) => {
    if (r.status() >= 400 && !r.url().endsWith('/api/write')) problems.push(`${r.status()} for ${r.url()}`);
  });
  return page;
}

const cellText = (page, tag, column) =>
  page.$eval(`#tags tr[data-tag="${tag}"] td.${column}`, (td) => td.textContent);
const ageOf = async (page, tag) => parseFloat(await cellText(page, tag, 'age'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function writeThroughForm(page, tag, value) {
  await page.select('#write-tag', tag);
  await page.$eval('#write-value', (input) => { input.value = ''; });
  await page.type('#write-value', value);
  const before = await page.$eval('#write-result', (p) => p.textContent);
  await page.click('#write-send');
  await page.waitForFunction((old) => {
    const p = document.getElementById('write-result');
    return p.textContent !== old && (p.className === 'ok' || p.className === 'error');
  }, { timeout: WRITE_MS }, before);
  return page.$eval('#write-result', (p) => ({ ok: p.className === 'ok', text: p.textContent }));
}

const steps = [];
const step = (name, fn) => steps.push({ name, fn });

const chromium = findChromium();
if (!chromium) {
  console.log('SKIP: no chromium on this machine (install Debian\'s chromium or set KALVERA_CHROMIUM)');
  process.exit(77);
}
const profile = mkdtempSync(join(tmpdir(), 'kalvera-web-'));
const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
// No name resolves but loopback: the page has to work without any other network.
args.push('--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1');
if (process.getuid?.() === 0) args.push('--no-sandbox');  // chromium's sandbox refuses to run as root

const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
const benches = [];
const foreign = [];
const problems = [];
let page;
let writable;

step('the page loads against three simulated controllers', async () => {
  writable = await startBench(['--allow-writes']);
  benches.push(writable);
  page = await openPage(browser, new URL(writable.url).origin, foreign, problems);
  await page.goto(writable.url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelectorAll('.device canvas').length === 3, { timeout: START_MS });
  assert.equal(await page.$$eval('#tags tbody tr', (rows) => rows.length), 22);
  await page.waitForFunction(() => document.getElementById('stream').textContent === 'live', { timeout: START_MS });
  assert.equal(await page.$eval('#comm-link', (b) => b.textContent), 'up');
  assert.equal(await page.$eval('#channel-name', (s) => s.textContent), 'sim');
  assert.equal(await page.$eval('#simulated', (s) => !s.hidden && s.textContent), 'simulated instruments');
  const counters = await page.$$eval('.device[data-slot="1"] .counters [data-counter]', (items) => items.map((i) => i.dataset.counter));
  for (const name of ['requests', 'good', 'timeouts', 'checksumErrors', 'retries']) assert.ok(counters.includes(name), name);
});

step('values change without a reload', async () => {
  const scans = await page.$eval('#scans', (b) => b.textContent);
  const pv = await cellText(page, 'PV1:0', 'value');
  await page.waitForFunction((old) => document.getElementById('scans').textContent !== old, { timeout: CHANGE_MS }, scans);
  await page.waitForFunction((old) => document.querySelector('#tags tr[data-tag="PV1:0"] td.value').textContent !== old,
                             { timeout: CHANGE_MS }, pv);
  await page.evaluate(() => { window.stillThePage = true; });
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(await page.evaluate(() => window.stillThePage), true, 'no reload happened');
});

step('each trend shows PV, SVR and MV, and more tags on demand', async () => {
  const legend = (slot) => page.$$eval(`.device[data-slot="${slot}"] .u-legend .u-series .u-label`, (ls) => ls.map((l) => l.textContent));
  for (const slot of [1, 2, 3]) {
    const labels = await legend(slot);
    for (const kind of ['PV', 'SVR', 'MV']) assert.ok(labels.includes(`${kind}${slot}:0`), `${kind}${slot}:0 in ${labels}`);
  }
  await page.click('.device[data-slot="2"] input[data-tag="PARM2:0"]');
  assert.ok((await legend(2)).includes('PARM2:0'));
  await page.click('.device[data-slot="2"] input[data-tag="SVR2:0"]');
  assert.ok(!(await legend(2)).includes('SVR2:0'));
});

step('numbers show with their register\'s precision', async () => {
  for (const slot of [1, 2, 3]) {
    assert.match(await cellText(page, `Q_SUM${slot}:0`, 'value'), /^\d+\.\d$/, 'the accumulated flow in tenths');
    assert.match(await cellText(page, `PV${slot}:0`, 'value'), /^-?\d+$/);
  }
});

step('a trend\'s axis labels are not cut', async () => {
  await page.click('.device[data-slot="1"] input[data-tag="Q_SUM1:0"]');  // values of six digits and a tenth
  await sleep(1200);
  const axes = await page.$$eval('.device .chart', (charts) => charts.map((chart) => {
    const u = chart.plot;
    const axis = u.axes[1];
    u.ctx.font = axis.font[0];
    const widest = Math.max(...axis._values.map((v) => u.ctx.measureText(String(v)).width / devicePixelRatio));
    return { labels: axis._values, size: axis._size, needs: widest + axis.ticks.size + axis.gap };
  }));
  for (const a of axes) assert.ok(a.size >= a.needs, `axis of ${a.size} px for labels ${a.labels} that need ${a.needs}`);
  // Each time label lies within the chart, the first and last ones too.
  const times = await page.$$eval('.device .chart', (charts) => charts.map((chart) => {
    const u = chart.plot;
    const axis = u.axes[0];
    u.ctx.font = axis.font[0];
    const left = u.bbox.left / devicePixelRatio;
    return axis._splits.map((split, i) => {
      const half = u.ctx.measureText(String(axis._values[i])).width / devicePixelRatio / 2;
      const at = left + u.valToPos(split, 'x');
      return { label: axis._values[i], from: at - half, to: at + half, width: u.width };
    });
  }));
  for (const label of times.flat()) {
    assert.ok(label.from >= 0 && label.to <= label.width, `${label.label} spans ${label.from}..${label.to} of ${label.width} px`);
  }
});

step('a parameter written through the form reads back', async () => {
  const result = await writeThroughForm(page, 'PARM1:0', '350');
  assert.ok(result.ok, result.text);
  assert.match(result.text, /PARM1:0: wrote 350, read back 350/);
  await page.waitForFunction(() => document.querySelector('#tags tr[data-tag="PARM1:0"] td.value').textContent === '350',
                             { timeout: CHANGE_MS });
});

step('the form shows the notes on rounding and on the sign of large values', async () => {
  assert.ok(await page.$eval('#write-rules', (p) => !p.hidden && p.textContent.includes('value − 65536')));
  let result = await writeThroughForm(page, 'PARM2:0', '12.5');
  assert.ok(result.ok, result.text);
  assert.match(result.text, /PARM2:0: wrote 12\.5 \(12\.5 is sent as 12/);
  result = await writeThroughForm(page, 'PARM2:0', '10000');
  assert.ok(result.ok, result.text);
  assert.match(result.text, /read back -55536 \(10000 reads back as -55536/);
});

step('screenshot of the live view', async () => {
  await new Promise((r) => setTimeout(r, 8000));  // a few more seconds of trend
  if (SCREENSHOT) await page.screenshot({ path: SCREENSHOT, fullPage: true });
});

step('a page opened later draws the minutes before it', async () => {
  const later = await openPage(browser, new URL(writable.url).origin, foreign, problems);
  await later.goto(writable.url, { waitUntil: 'load' });
  await later.waitForFunction(() => document.querySelectorAll('.device[data-points]').length === 3, { timeout: START_MS });
  const points = await later.$eval('.device[data-slot="1"]', (card) => Number(card.dataset.points));
  assert.ok(points > 20, `only ${points} points: the history was not drawn`);
  await later.close();
});

step('on a phone the page fits the screen\'s width', async () => {
  for (const viewport of [{ width: 360, height: 740 }, { width: 390, height: 844 }]) {
    const phone = await openPage(browser, new URL(writable.url).origin, foreign, problems,
                                 { ...viewport, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
    await phone.goto(writable.url, { waitUntil: 'load' });
    await phone.waitForFunction(() => document.querySelectorAll('.device canvas').length === 3, { timeout: START_MS });
    await sleep(700);
    const layout = await phone.evaluate(() => ({
      scroll: document.documentElement.scrollWidth,
      inner: window.innerWidth,
      rightmost: Math.max(...[...document.querySelectorAll('header, .device, canvas, #tags, #write-form')]
        .map((e) => e.getBoundingClientRect().right)),
    }));
    assert.ok(layout.scroll <= layout.inner, `${viewport.width} px: the page is ${layout.scroll} px wide`);
    assert.ok(layout.rightmost <= layout.inner, `${viewport.width} px: something reaches ${layout.rightmost} px`);
    await phone.close();
  }
});

step('a refused write shows its error and changes nothing', async () => {
  for (const [value, reason] of [['abc', /not a decimal number/], ['70000', /outside the parameter's range/]]) {
    const result = await writeThroughForm(page, 'PARM1:0', value);
    assert.ok(!result.ok, result.text);
    assert.match(result.text, reason);
  }
  assert.equal(await cellText(page, 'PARM1:0', 'value'), '350');
});

step('with writes off the form says so and the server refuses', async () => {
  const readOnly = await startBench([]);
  benches.push(readOnly);
  const other = await openPage(browser, new URL(readOnly.url).origin, foreign, problems);
  await other.goto(readOnly.url, { waitUntil: 'load' });
  await other.waitForFunction(() => document.getElementById('write-note').textContent.includes('writes are off'), { timeout: START_MS });
  const result = await writeThroughForm(other, 'PARM3:0', '320');
  assert.ok(!result.ok, result.text);
  assert.match(result.text, /--allow-writes/);
});

step('a bench host that stops sending, then stops, leaves the page stale, with ages counting on', async () => {
  const bench = await startBench([]);
  benches.push(bench);
  const watched = await openPage(browser, new URL(bench.url).origin, foreign, problems);
  await watched.goto(bench.url, { waitUntil: 'load' });
  await watched.waitForFunction(() => document.getElementById('stream').textContent === 'live', { timeout: START_MS });
  const isStale = () => watched.evaluate(() => document.body.classList.contains('stale'));
  for (const stop of ['SIGSTOP', STOP]) {  // a host that hangs, then one that ends
    bench.child.kill(stop);
    await watched.waitForFunction(() => /^stale since \d\d:\d\d:\d\d/.test(document.getElementById('stream').textContent),
                                  { timeout: CHANGE_MS });
    assert.ok(await isStale());
    const grey = await watched.$eval('#tags tr[data-tag="PV1:0"] td.value', (td) => getComputedStyle(td).color);
    assert.equal(grey, 'rgb(138, 144, 153)', 'values are greyed');
    assert.equal(await watched.$eval('#tags tr[data-tag="PV1:0"] td.link', (td) => getComputedStyle(td).color), grey);
    const before = await ageOf(watched, 'PV1:0');
    await sleep(1500);
    assert.ok(await ageOf(watched, 'PV1:0') >= before + 1, 'the age counts on');
    if (stop === 'SIGSTOP') {
      bench.child.kill('SIGCONT');
      await watched.waitForFunction(() => document.getElementById('stream').textContent === 'live', { timeout: CHANGE_MS });
      assert.ok(!(await isStale()));
      await watched.waitForFunction(() => parseFloat(document.querySelector('#tags tr[data-tag="PV1:0"] td.age').textContent) < 1,
                                    { timeout: CHANGE_MS });
    }
  }
  await watched.close();
});

step('a device that falls silent shows its tags\' ages counting up', async () => {
  const port = await freePort();
  const sim = spawn(SIM, ['--tcp', String(port), '--devices', '1,2'], { stdio: ['pipe', 'ignore', 'ignore'] });
  try {
    await sleep(300);
    const bench = await startBench(['--transport', `tcp:127.0.0.1:${port}`, '--device', '1=1', '--device', '2=2',
                                    '--tag', 'PV1:0', '--tag', 'PV2:0']);
    benches.push(bench);
    const watched = await openPage(browser, new URL(bench.url).origin, foreign, problems);
    await watched.goto(bench.url, { waitUntil: 'load' });
    await watched.waitForFunction(() => document.querySelector('#tags tr[data-tag="PV2:0"] td.link')?.textContent === 'up',
                                  { timeout: START_MS });
    assert.equal(await watched.$eval('#simulated', (s) => s.hidden), true, 'a line of its own is not the simulation');
    sim.stdin.write('2=silent\n');
    await watched.waitForFunction(() => document.querySelector('#tags tr[data-tag="PV2:0"]').classList.contains('silent'),
                                  { timeout: CHANGE_MS });
    const first = await ageOf(watched, 'PV2:0');
    await sleep(1500);
    const later = await ageOf(watched, 'PV2:0');
    assert.ok(later >= first + 1, `PV2:0's age went from ${first} s to ${later} s`);
    assert.ok(await ageOf(watched, 'PV1:0') < 2, 'the device that answers stays fresh');
    assert.ok(!(await watched.evaluate(() => document.body.classList.contains('stale'))), 'the view itself is live');
    await watched.close();
  } finally {
    sim.kill('SIGTERM');
  }
});

// The gateway with two lines, "north" and "south", each three kalvera-sim controllers; its file in
// `dir`, which `config` holds, so that a step can change it and send SIGHUP.
const gateway = { dir: null, config: null, served: null, sims: [] };
async function startGateway() {
  gateway.dir = mkdtempSync(join(tmpdir(), 'kalvera-gateway-'));
  const lines = [];
  for (const name of ['north', 'south']) {
    const port = await freePort();
    gateway.sims.push(spawn(SIM, ['--tcp', String(port), '--devices', '1-3'], { stdio: ['pipe', 'ignore', 'ignore'] }));
    lines.push({ name, transport: `tcp:127.0.0.1:${port}`, devices: [1, 2, 3].map((n) => ({ slot: n, address: n })) });
  }
  await sleep(300);
  gateway.config = { statusEvery: 0, lines, web: { listen: '127.0.0.1:0', allowWrites: true } };
  writeFileSync(join(gateway.dir, 'gateway.json'), JSON.stringify(gateway.config));
  gateway.served = await startServing([GATEWAY], ['--config', join(gateway.dir, 'gateway.json')],
                                      ['line north: up', 'line south: up']);
  benches.push(gateway.served);
}
const lineShown = (p) => p.$eval('#channel-name', (s) => s.textContent);
const stateOf = (p, line) => p.evaluate(async (l) => (await fetch(`/api/state?line=${l}`)).json(), line);

if (GATEWAY) {
  step('the gateway\'s page offers its lines and shows the one chosen', async () => {
    await startGateway();
    page = await openPage(browser, new URL(gateway.served.url).origin, foreign, problems);
    await page.goto(gateway.served.url, { waitUntil: 'load' });
    await page.waitForFunction(() => document.querySelectorAll('.device canvas').length === 3, { timeout: START_MS });
    await page.waitForFunction(() => document.getElementById('stream').textContent === 'live', { timeout: START_MS });
    assert.equal(await page.$eval('#program', (s) => s.textContent), 'kalvera-gateway');
    assert.equal(await page.$eval('#lines', (n) => n.hidden), false);
    assert.deepEqual(await page.$$eval('#line option', (os) => os.map((o) => o.value)), ['north', 'south']);
    assert.equal(await lineShown(page), 'north', 'the first line without ?line=');
    assert.equal(await page.$eval('#simulated', (s) => s.hidden), true);
    await page.select('#line', 'south');
    await page.waitForFunction(() => document.getElementById('channel-name').textContent === 'south', { timeout: CHANGE_MS });
    await page.waitForFunction(() => document.querySelectorAll('.device canvas').length === 3, { timeout: START_MS });
    assert.equal(await page.$$eval('#tags tbody tr', (rows) => rows.length), 22);
    assert.match(page.url(), /\?line=south$/, 'the address names the line shown');
    await page.evaluate(() => { window.stillThePage = true; });
  });

  step('a write through the form lands on the line shown only', async () => {
    const result = await writeThroughForm(page, 'PARM1:0', '350');
    assert.ok(result.ok, result.text);
    assert.match(result.text, /PARM1:0: wrote 350, read back 350/);
    const value = (state) => state.tags.find((t) => t.address === 'PARM1:0').value;
    assert.equal(value(await stateOf(page, 'south')), 350);
    assert.equal(value(await stateOf(page, 'north')), 300, 'the other line\'s instrument keeps its own');
  });

  step('a reload that changes the other line leaves the page live', async () => {
    gateway.config.lines[0].tags = ['PV1:0', 'PV2:0'];
    writeFileSync(join(gateway.dir, 'gateway.json'), JSON.stringify(gateway.config));
    gateway.served.child.kill('SIGHUP');
    const deadline = Date.now() + CHANGE_MS;
    while (!/reloaded: .*restarted north/.test(gateway.served.errors())) {
      assert.ok(Date.now() < deadline, 'no reload:\n' + gateway.served.errors());
      await sleep(100);
    }
    await sleep(1500);
    assert.equal(await page.$eval('#stream', (b) => b.textContent), 'live');
    assert.equal(await page.evaluate(() => window.stillThePage), true, 'no reload of the page');
    assert.equal(await lineShown(page), 'south');
    const later = await openPage(browser, new URL(gateway.served.url).origin, foreign, problems);
    await later.goto(gateway.served.url + '?line=north', { waitUntil: 'load' });
    await later.waitForFunction(() => document.querySelectorAll('#tags tbody tr').length === 2, { timeout: START_MS });
    assert.equal(await lineShown(later), 'north', 'a page opened with ?line= shows that line');
    await later.close();
  });

  step('a presented tag shows its name, shown value and unit beside its raw value; writes stay raw', async () => {
    gateway.config.lines[1].tags = [
      { address: 'PARM1:0', name: 'setpoint', unit: '°C', scale: 0.1, decimals: 1 }, 'PV1:0', 'DEVICELINK1:'];
    writeFileSync(join(gateway.dir, 'gateway.json'), JSON.stringify(gateway.config));
    gateway.served.child.kill('SIGHUP');
    await page.waitForFunction(() => document.querySelectorAll('#tags tbody tr').length === 3, { timeout: START_MS });
    await page.waitForFunction(() => document.querySelector('#tags tbody tr .value').textContent.startsWith('35.0 °C'),
                               { timeout: START_MS });
    const row = await page.$eval('#tags tbody tr', (r) => [...r.cells].slice(0, 2).map((c) => c.textContent));
    assert.deepEqual(row, ['setpoint PARM1:0', '35.0 °C raw 350'], 'south\'s instrument holds the 350 written before');
    assert.equal(await page.$eval('#tags tbody tr:nth-child(2) .address', (c) => c.textContent), 'PV1:0');
    const tag = (await stateOf(page, 'south')).tags[0];
    assert.deepEqual([tag.value, tag.shown, tag.shownText, tag.unit, tag.name], [350, 35, '35.0', '°C', 'setpoint']);
    assert.equal(await page.$eval('#write-raw', (p) => p.hidden), false, 'the form says that it writes raw values');
    assert.deepEqual(await page.$$eval('#write-tag option', (os) => os.map((o) => [o.value, o.textContent])),
                     [['PARM1:0', 'PARM1:0 (setpoint)']]);
    const result = await writeThroughForm(page, 'PARM1:0', '360');
    assert.ok(result.ok, result.text);
    assert.match(result.text, /PARM1:0: wrote 360, read back 360/);
    await page.waitForFunction(() => document.querySelector('#tags tbody tr .value').textContent.startsWith('36.0 °C'),
                               { timeout: CHANGE_MS });
  });
}

step('the page reached nothing beyond the bench host and had no script errors', async () => {
  assert.deepEqual(foreign, []);
  assert.deepEqual(problems, []);
});

let failed = 0;
for (const { name, fn } of steps) {
  try {
    await fn();
    console.log(`ok - ${name}`);
  } catch (e) {
    failed++;
    console.log(`not ok - ${name}\n  ${e.stack || e}`);
    for (const b of benches) console.log(`  kalvera-bench said:\n${b.errors()}`);
  }
}
await browser.close();
for (const b of benches) b.child.kill(STOP);
for (const sim of gateway.sims) sim.kill('SIGTERM');
rmSync(profile, { recursive: true, force: true });
if (gateway.dir) rmSync(gateway.dir, { recursive: true, force: true });
console.log(`${steps.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
