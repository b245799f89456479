// The web view in a real browser: Debian's chromium, headless, driven through its DevTools
// protocol, against the built kalvera-bench and its three simulated controllers. The page may
// reach nothing but the bench host on loopback. Skips (exit 77) only where no chromium is
// installed; KALVERA_CHROMIUM names another browser binary.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const BENCH = process.env.KALVERA_BENCH;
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

// Starts the bench host serving on a port of the system's choice; answers its process and URL.
function startBench(args) {
  const child = spawn(BENCH, ['--serve', '0', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no web view line from kalvera-bench:\n' + errors)), START_MS);
    child.stderr.on('data', (chunk) => {
      errors += chunk;
      const m = errors.match(/web view on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1], errors: () => errors });
      }
    });
    child.on('exit', (code) => reject(new Error(`kalvera-bench ended with ${code}:\n${errors}`)));
  });
}

// A page that may only reach `origin`; every other request is refused and remembered.
async function openPage(browser, origin, foreign, problems) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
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

step('a parameter written through the form reads back', async () => {
  const result = await writeThroughForm(page, 'PARM1:0', '350');
  assert.ok(result.ok, result.text);
  assert.match(result.text, /PARM1:0: wrote 350, read back 350/);
  await page.waitForFunction(() => document.querySelector('#tags tr[data-tag="PARM1:0"] td.value').textContent === '350',
                             { timeout: CHANGE_MS });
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
for (const b of benches) b.child.kill('SIGTERM');
rmSync(profile, { recursive: true, force: true });
console.log(`${steps.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
