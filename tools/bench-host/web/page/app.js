// The live view of a line (the bench host's channel, or one of the gateway's lines, chosen in the
// heading when there are several): its state from the server's event stream, a table of every
// tag, each device's counters and trend chart, and the parameter write form. When the stream
// stops, or the server stops sending, everything shown turns stale: greyed, with the time of the
// last update in the heading, and the ages counting on from the values' own times.
'use strict';

const HISTORY_MS = 5 * 60 * 1000;          // the trend charts show the last five minutes
const TREND_DEFAULT = ['PV', 'SVR', 'MV'];  // register kinds shown at first
// Counters in the order of a transaction's fate; any other counter the kernel reports follows.
const COUNTER_ORDER = ['requests', 'good', 'timeouts', 'shortReplies', 'checksumErrors', 'late', 'lineDown', 'retries', 'timeoutMs'];
const COLORS = ['#d1495b', '#2e86ab', '#3c9d5d', '#edae49', '#7d5ba6', '#66462c', '#00798c'];
const STALE_AFTER_MS = 2500;  // the server sends an event every 500 ms; after this long without one, the data is stale
const RECONNECT_MS = 5000;    // a stream the server refused (all taken) is asked for again after this long
const TICK_MS = 250;          // how often the ages and the staleness are looked at again

const devices = new Map();  // slot -> {card, chart, plot, times, values: Map(tag -> []), selected, shown}
let past = { times: [], values: {} };  // the server's last minutes, from before the page opened
let writeTags = '';
let latest = null;      // {time: the server's clock at the last event, at: performance.now() when it came}
let failure = '';       // the server's reason when it cannot read the channel
let program = 'the server';  // the program's name from its state, for the messages
// The line shown: the page's ?line=NAME, or the server's first line; the state names it.
let lineName = new URLSearchParams(location.search).get('line');
let lineKey = '';       // the lines offered in the selector, as last drawn
let events = null;      // the open event stream

const $ = (id) => document.getElementById(id);
// A tag's register as the state names it ("PV", "PARM", "DEVICELINK"); empty for a text that is no address.
const registerOf = (tag) => tag.register ?? '';

// The server's clock now, as far as the page can tell: the last event's time and what has passed since.
function serverNow() { return latest ? latest.time + (performance.now() - latest.at) : Date.now(); }
function clockText(ms) {
  const d = new Date(ms);
  return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}
function valueText(tag) {
  if (tag.value === null || tag.value === undefined) return '-';
  if (typeof tag.value === 'number' && Number.isInteger(tag.decimals)) return tag.value.toFixed(tag.decimals);
  return String(tag.value);
}
// A presented tag's shown value with its unit ("23.4 °C"); null for a tag shown as read.
function shownText(tag) {
  if (!tag.shownText) return null;
  return tag.unit ? `${tag.shownText} ${tag.unit}` : tag.shownText;
}
// Text, then a quieter note beside it.
function withNote(cell, text, note) {
  if (!note) return void (cell.textContent = text);
  const span = document.createElement('span');
  span.className = 'note';
  span.textContent = note;
  cell.replaceChildren(text, ' ', span);
}
const isNamed = (tag) => typeof tag.name === 'string' && tag.name !== '' && tag.name !== tag.address;
function ageText(valueTime) { return valueTime === null ? '-' : (Math.max(0, serverNow() - valueTime) / 1000).toFixed(1) + ' s'; }
function setLink(el, up, upText = 'up', downText = 'down') {
  el.textContent = up ? upText : downText;
  el.className = 'link ' + (up ? 'up' : 'down');
}

function isStale() { return !latest || performance.now() - latest.at > STALE_AFTER_MS || failure !== ''; }

// The heading's view of the data: live, or stale since the last update, with what is being done about it.
function showFreshness() {
  const stale = isStale();
  document.body.classList.toggle('stale', stale && latest !== null);
  const view = $('stream');
  if (!stale) return setLink(view, true, 'live');
  view.className = 'link down';
  if (!latest) view.textContent = failure || 'connecting';
  else if (failure) view.textContent = `stale since ${clockText(latest.time)}: ${failure}`;
  else view.textContent = `stale since ${clockText(latest.time)} (no update from ${program}; reconnecting)`;
}

function renderTags(state) {
  const body = $('tags').tBodies[0];
  const tags = state.tags;
  if (body.rows.length !== tags.length || tags.some((t, i) => body.rows[i].dataset.tag !== t.address)) {
    body.replaceChildren(...tags.map((t) => {
      const row = document.createElement('tr');
      row.dataset.tag = t.address;
      for (const name of ['address', 'value', 'link', 'age']) {
        const cell = document.createElement('td');
        cell.className = name;
        row.appendChild(cell);
      }
      return row;
    }));
  }
  tags.forEach((t, i) => {
    const row = body.rows[i];
    // A presented tag: under its name with its address beside, its shown value with the raw one beside.
    withNote(row.cells[0], isNamed(t) ? t.name : t.address, isNamed(t) ? t.address : '');
    const shown = t.accepted ? shownText(t) : null;
    if (shown === null) row.cells[1].textContent = t.accepted ? valueText(t) : 'rejected';
    else withNote(row.cells[1], shown, `raw ${valueText(t)}`);
    setLink(row.cells[2], t.link);
    row.classList.toggle('silent', !t.link);
    // The value's own time on the server's clock, from which its age counts on between events.
    row.dataset.valueTime = t.ageMs === null || t.ageMs === undefined ? '' : String(state.time - t.ageMs);
  });
  showAges();
}

function showAges() {
  for (const row of $('tags').tBodies[0].rows) {
    row.cells[3].textContent = ageText(row.dataset.valueTime === '' ? null : Number(row.dataset.valueTime));
  }
}

function chartSize(card) {
  const style = getComputedStyle(card);
  const inner = card.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return { width: Math.max(200, Math.floor(inner)), height: 220 };
}

// The width of a value axis: its longest label as drawn, the ticks and the gap, so that no label is cut.
function axisSize(self, values, axisIdx, cycleNum) {
  const axis = self.axes[axisIdx];
  if (cycleNum > 1) return axis._size;  // uPlot asks again while sizes settle; keep the last answer
  let size = axis.ticks.size + axis.gap;
  const longest = (values ?? []).reduce((l, v) => (String(v).length > l.length ? String(v) : l), '');
  if (longest !== '') {
    self.ctx.font = axis.font[0];
    size += self.ctx.measureText(longest).width / devicePixelRatio;
  }
  return Math.ceil(size);
}

function makePlot(device) {
  if (device.plot) device.plot.destroy();
  const shown = [...device.values.keys()].filter((tag) => device.selected.has(tag));
  const series = [{ label: 'time' }, ...shown.map((tag, i) => ({ label: tag, stroke: COLORS[i % COLORS.length], width: 1.5 }))];
  device.shown = shown;
  // Times as one line of clock text, spaced for it, so that the first one is not cut at the edge.
  const times = { space: 70, values: (u, splits) => splits.map((s) => clockText(s * 1000)) };
  device.plot = new uPlot({ ...chartSize(device.card), series, scales: { x: { time: true } }, legend: { live: false },
                            axes: [times, { size: axisSize }] },
                          plotData(device), device.chart);
  device.chart.plot = device.plot;  // for whoever inspects the page, its browser test among them
}

function plotData(device) { return [device.times, ...device.shown.map((tag) => device.values.get(tag))]; }

function deviceCard(slot, tags) {
  let device = devices.get(slot);
  if (device) return device;
  const card = document.createElement('div');
  card.className = 'device';
  card.dataset.slot = slot;
  card.innerHTML = '<h3></h3><div class="counters"></div><div class="picks"></div><div class="chart"></div>';
  $('devices').appendChild(card);
  device = { card, chart: card.querySelector('.chart'), times: past.times.slice(), values: new Map(), selected: new Set(),
             plot: null, shown: [] };
  const picks = card.querySelector('.picks');
  for (const t of tags) {
    if (!t.accepted || t.kind === 'bool' || registerOf(t).endsWith('LINK')) continue;
    const before = past.values[t.address];
    device.values.set(t.address, before && before.length === device.times.length ? before.slice() : device.times.map(() => null));
    if (TREND_DEFAULT.includes(registerOf(t))) device.selected.add(t.address);
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = device.selected.has(t.address);
    box.dataset.tag = t.address;
    box.addEventListener('change', () => {
      if (box.checked) device.selected.add(t.address); else device.selected.delete(t.address);
      makePlot(device);
    });
    label.append(box, ' ' + t.address);
    picks.appendChild(label);
  }
  devices.set(slot, device);
  makePlot(device);
  return device;
}

function renderDevices(state) {
  const now = state.time / 1000;  // the server's clock, as the history's
  for (const d of state.devices) {
    const tags = state.tags.filter((t) => t.slot === d.slot);
    const device = deviceCard(d.slot, tags);
    const head = device.card.querySelector('h3');
    head.textContent = `device ${d.slot} · address ${d.address} · `;
    const link = document.createElement('span');
    setLink(link, d.link, 'link up', 'link down');
    head.appendChild(link);
    const rank = (name) => (COUNTER_ORDER.includes(name) ? COUNTER_ORDER.indexOf(name) : COUNTER_ORDER.length);
    const counters = Object.entries(d.counters).sort(([a], [b]) => rank(a) - rank(b) || a.localeCompare(b));
    device.card.querySelector('.counters').replaceChildren(...counters.map(([name, n]) => {
      const item = document.createElement('span');
      item.dataset.counter = name;
      item.append(name + ' ');
      const b = document.createElement('b');
      b.textContent = n;
      item.appendChild(b);
      return item;
    }));
    device.times.push(now);
    for (const [tag, values] of device.values) {
      const t = tags.find((x) => x.address === tag);
      values.push(t && t.link && typeof t.value === 'number' ? t.value : null);
    }
    while (device.times.length && device.times[0] < now - HISTORY_MS / 1000) {
      device.times.shift();
      for (const values of device.values.values()) values.shift();
    }
    device.plot.setData(plotData(device));
    device.card.dataset.points = device.times.length;
  }
}

function renderWriteForm(state) {
  const w = state.writes;
  const tags = state.tags.filter((t) => t.accepted && registerOf(t) === 'PARM');
  const params = tags.map((t) => t.address);
  const label = (t) => (isNamed(t) ? `${t.address} (${t.name})` : t.address);
  const key = tags.map(label).join(' ');
  if (key !== writeTags) {
    writeTags = key;
    $('write-tag').replaceChildren(...tags.map((t) => new Option(label(t), t.address)));
  }
  $('write-token-label').hidden = !w.tokenRequired;
  $('write-rules').hidden = !w.allowed || !params.length;
  // A parameter shown scaled is still written in the instrument's own units.
  $('write-raw').hidden = !w.allowed || !tags.some((t) => t.shown !== undefined);
  $('write-note').textContent = w.allowed ? (params.length ? '' : 'no parameter tag is polled')
                                          : `writes are off: ${state.howToAllowWrites}`;
}

// The selector of lines, shown when the server has more than one; a line that is down is named beside it.
function renderLines(state) {
  const lines = state.lines ?? [];
  $('lines').hidden = lines.length < 2;
  const key = lines.map((l) => l.name).join(' ');
  if (key !== lineKey) {
    lineKey = key;
    $('line').replaceChildren(...lines.map((l) => new Option(l.name, l.name)));
  }
  $('line').value = state.line;
  const down = lines.filter((l) => l.commLink === false).map((l) => l.name);
  $('lines-down').textContent = down.length ? `down: ${down.join(', ')}` : '';
}

// The query that names the line shown, for the server's requests.
function lineQuery() { return lineName === null ? '' : `?line=${encodeURIComponent(lineName)}`; }

// Shows another line: its devices, tags, trends and stream from the start.
function showLine(name) {
  lineName = name;
  history.replaceState(null, '', lineQuery() || location.pathname);
  if (events) events.close();
  for (const d of devices.values()) d.plot.destroy();
  devices.clear();
  $('devices').replaceChildren();
  $('tags').tBodies[0].replaceChildren();
  past = { times: [], values: {} };
  writeTags = '';
  latest = null;
  failure = '';
  connect();
}

function render(state) {
  latest = { time: state.time, at: performance.now() };
  failure = '';
  program = state.program;
  $('program').textContent = state.program;
  document.title = state.lines.length > 1 ? `${state.program} ${state.line}` : state.program;
  renderLines(state);
  $('channel-name').textContent = state.channel;
  $('simulated').hidden = !state.simulated;
  $('transport').textContent = state.transport;
  setLink($('comm-link'), state.commLink);
  $('scans').textContent = state.scans;
  renderTags(state);
  renderDevices(state);
  renderWriteForm(state);
  showFreshness();
}

async function submitWrite(event) {
  event.preventDefault();
  const result = $('write-result');
  const tag = $('write-tag').value;
  const value = $('write-value').value.trim();
  const line = $('line').value;  // the line shown, as the state named it
  const headers = { 'Content-Type': 'application/json' };
  const token = $('write-token').value;
  if (token) headers.Authorization = 'Bearer ' + token;
  result.className = '';
  result.textContent = `writing ${value} to ${tag} …`;
  $('write-send').disabled = true;
  try {
    const body = $('line').options.length > 1 ? { line, tag, value } : { tag, value };
    const response = await fetch('/api/write', { method: 'POST', headers, body: JSON.stringify(body) });
    const answer = await response.json();
    if (response.ok) {
      result.className = 'ok';
      result.textContent = `${answer.message} (confirmed)`;  // the server's words, its notes on rounding and sign among them
    } else {
      result.className = 'error';
      const error = answer.error.startsWith(tag) ? answer.error : `${tag}: ${answer.error}`;
      result.textContent = error + (answer.note ? ` (${answer.note})` : '') +
                           (answer.readBack !== undefined && answer.readBack !== '' ? ` (read back ${answer.readBack})` : '');
    }
  } catch (e) {
    result.className = 'error';
    result.textContent = `${tag}: ${program} did not answer (${e.message})`;
  } finally {
    $('write-send').disabled = false;
  }
}

function openStream() {
  // The server's first line, or the one the page names.
  const stream = lineName === null ? new EventSource('/api/events') : new EventSource('/api/events' + lineQuery());
  events = stream;
  stream.onmessage = (e) => render(JSON.parse(e.data));
  stream.addEventListener('failure', (e) => {
    failure = JSON.parse(e.data).error;
    showFreshness();
  });
  stream.onerror = () => {
    if (stream !== events) return;  // a stream of the line shown before
    showFreshness();
    // A refused stream is not asked for again by the browser itself.
    if (stream.readyState === EventSource.CLOSED) setTimeout(() => { if (stream === events) openStream(); }, RECONNECT_MS);
  };
}

async function connect() {
  const shown = lineName;
  try {
    const response = await fetch('/api/history' + lineQuery());
    if (response.ok && shown === lineName) past = await response.json();
  } catch (e) { /* the trends start now */ }
  if (shown === lineName) openStream();
}

window.addEventListener('resize', () => { for (const d of devices.values()) d.plot.setSize(chartSize(d.card)); });
$('write-form').addEventListener('submit', submitWrite);
$('line').addEventListener('change', () => showLine($('line').value));
setInterval(() => { showAges(); showFreshness(); }, TICK_MS);
connect();
