// The line-health page in a real browser: Debian's chromium, headless, opens the file that
// kalvera-bench --health wrote against kalvera-sim with a late device and a noisy one. The page
// may load nothing at all beyond its own file. Skips (exit 77) only where no chromium is
// installed; KALVERA_CHROMIUM names another browser binary.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import assert from 'node:assert/strict';
import puppeteer from 'puppeteer-core';

const BENCH = process.env.KALVERA_BENCH;
const SIM = process.env.KALVERA_SIM;
const SCREENSHOT = process.env.KALVERA_SCREENSHOT;
const START_MS = 15000;
const RUN_MS = 60000;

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

// Starts kalvera-sim on a pseudo-terminal; answers its process and the terminal's path.
function startSim(args) {
  const child = spawn(SIM, ['--pty', ...args], { stdio: ['ignore', 'pipe', 'ignore'] });
  let out = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no terminal path from kalvera-sim')), START_MS);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n')[0];
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve({ child, path: line.trim() });
      }
    });
    child.on('exit', (code) => reject(new Error(`kalvera-sim ended with ${code}`)));
  });
}

// Runs the bench host to its end; answers its exit code and standard error.
function run(args) {
  const child = spawn(BENCH, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { child.kill(); reject(new Error('kalvera-bench did not end:\n' + errors)); }, RUN_MS);
    child.on('exit', (code) => { clearTimeout(timer); resolve({ code, errors }); });
  });
}

const chromium = findChromium();
if (!chromium) {
  console.log('SKIP: no chromium on this machine (install Debian\'s chromium or set KALVERA_CHROMIUM)');
  process.exit(77);
}
const work = mkdtempSync(join(process.env.TEST_TMPDIR || tmpdir(), 'kalvera-health-page-'));
const page_file = join(work, 'line.html');
const sim = await startSim(['--devices', '1,2,3', '--fault', '2=late:300', '--fault', '3=noise:0.3']);
let browser;
try {
  const bench = await run(['--health', '--duration', '8', '--transport', `serial:${sim.path}`, '--device', '1=1',
                           '--device', '2=2', '--device', '3=3', '--report', page_file]);
  assert.equal(bench.code, 0, bench.errors);

  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${join(work, 'profile')}`];
  // No name resolves: the page has to show everything without any network.
  args.push('--host-resolver-rules=MAP * ~NOTFOUND');
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // chromium's sandbox refuses to run as root
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 900 });
  const url = pathToFileURL(page_file).href;
  const foreign = [];
  const problems = [];
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    if (r.url() === url) return r.continue();
    foreign.push(r.url());
    return r.abort();
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  await page.goto(url, { waitUntil: 'load' });

  // Each chart is drawn: a histogram with bars per device and the round time's line, all with
  // a size on the page.
  const charts = await page.$$eval('svg', (svgs) => svgs.map((s) => {
    const box = s.getBoundingClientRect();
    return { cls: s.getAttribute('class'), slot: s.dataset.slot, width: box.width, height: box.height,
             bars: s.querySelectorAll('rect.bar').length,
             points: s.querySelectorAll('circle.point').length,
             line: s.querySelector('polyline.round-line')?.getAttribute('points') || '' };
  }));
  const histograms = charts.filter((c) => c.cls === 'histogram');
  assert.deepEqual(histograms.map((h) => h.slot), ['1', '2', '3']);
  for (const h of histograms) {
    assert.ok(h.bars >= 1 && h.width > 300 && h.height > 100, `histogram of device ${h.slot}: ${JSON.stringify(h)}`);
  }
  const rounds = charts.find((c) => c.cls === 'rounds');
  assert.ok(rounds && rounds.points >= 2 && rounds.line.split(' ').filter(Boolean).length === rounds.points,
            `round time chart: ${JSON.stringify(rounds)}`);

  // The findings name the late device and the noisy one, and nothing of device 1.
  const findings = await page.$$eval('li.finding', (items) => items.map((li) => ({
    kind: li.dataset.kind, slot: li.dataset.slot, text: li.innerText, shown: li.getBoundingClientRect().height > 0 })));
  const late = findings.find((f) => f.kind === 'late' && f.slot === '2');
  const stray = findings.find((f) => f.kind === 'stray' && f.slot === '3');
  assert.ok(late?.shown && /device 2 \(address 2\) answers only after the time-out/.test(late.text), JSON.stringify(findings));
  assert.ok(stray?.shown && /stray bytes heard outside reply frames/.test(stray.text), JSON.stringify(findings));
  assert.ok(!findings.some((f) => f.slot === '1'), JSON.stringify(findings));

  const settings = await page.$eval('#settings', (t) => t.innerText);
  assert.match(settings, /timeout\s+300 ms\s+\d+ ms/);
  assert.match(await page.$eval('#trace', (p) => p.textContent), />> 8[123] 8[123] 52/);

  if (SCREENSHOT) await page.screenshot({ path: SCREENSHOT, fullPage: true });
  assert.deepEqual(foreign, [], 'the page asked for something beyond its file');
  assert.deepEqual(problems, []);
  console.log('ok: the health page shows its charts and findings without loading anything');
} finally {
  if (browser) await browser.close();
  sim.child.kill();
  rmSync(work, { recursive: true, force: true });
}
