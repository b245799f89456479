// The bench host's live view: the channel's state from the server's event stream, a table of
// every tag, each device's counters and trend chart, and the parameter write form.
'use strict';

const HISTORY_MS = 5 * 60 * 1000;          // the trend charts show the last five minutes
const TREND_DEFAULT = ['PV', 'SVR', 'MV'];  // register kinds shown at first
// Counters in the order of a transaction's fate; any other counter the kernel reports follows.
const COUNTER_ORDER = ['requests', 'good', 'timeouts', 'shortReplies', 'checksumErrors', 'late', 'lineDown', 'retries', 'timeoutMs'];
const COLORS = ['#d1495b', '#2e86ab', '#3c9d5d', '#edae49', '#7d5ba6', '#66462c', '#00798c'];

const devices = new Map();  // slot -> {card, counters, picks, plot, times, values: Map(tag -> [])}
let past = { times: [], values: {} };  // the server's last minutes, from before the page opened
let writeTags = '';

const $ = (id) => document.getElementById(id);

function kindOf(address) { return address.match(/^[A-Z_]*/)[0]; }
function valueText(tag) {
  if (tag.value === null || tag.value === undefined) return '-';
  return String(tag.value);
}
function setLink(el, up, upText = 'up', downText = 'down') {
  el.textContent = up ? upText : downText;
  el.className = 'link ' + (up ? 'up' : 'down');
}

function renderTags(tags) {
  const body = $('tags').tBodies[0];
  if (body.rows.length !== tags.length) {
    body.replaceChildren(...tags.map((t) => {
      const row = document.createElement('tr');
      row.dataset.tag = t.address;
      for (const name of ['address', 'value', 'link', 'age']) {
        const cell = document.createElement('td');
        cell.className = name;
        row.appendChild(cell);
      }
      row.cells[0].textContent = t.address;
      return row;
    }));
  }
  tags.forEach((t, i) => {
    const row = body.rows[i];
    row.cells[1].textContent = t.accepted ? valueText(t) : 'rejected';
    setLink(row.cells[2], t.link);
    row.cells[3].textContent = t.ageMs === null ? '-' : (t.ageMs / 1000).toFixed(1) + ' s';
  });
}

function chartSize(card) { return { width: Math.max(300, card.clientWidth - 24), height: 220 }; }

function makePlot(device) {
  if (device.plot) device.plot.destroy();
  const shown = [...device.values.keys()].filter((tag) => device.selected.has(tag));
  const series = [{ label: 'time' }, ...shown.map((tag, i) => ({ label: tag, stroke: COLORS[i % COLORS.length], width: 1.5 }))];
  device.shown = shown;
  device.plot = new uPlot({ ...chartSize(device.card), series, scales: { x: { time: true } }, legend: { live: false } },
                          plotData(device), device.chart);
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
    if (!t.accepted || t.kind === 'bool' || kindOf(t.address).endsWith('LINK')) continue;
    const before = past.values[t.address];
    device.values.set(t.address, before && before.length === device.times.length ? before.slice() : device.times.map(() => null));
    if (TREND_DEFAULT.includes(kindOf(t.address))) device.selected.add(t.address);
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
  const now = (state.time ?? Date.now()) / 1000;  // the server's clock, as the history's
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
  const params = state.tags.filter((t) => t.accepted && kindOf(t.address) === 'PARM').map((t) => t.address);
  const key = params.join(' ');
  if (key !== writeTags) {
    writeTags = key;
    $('write-tag').replaceChildren(...params.map((p) => new Option(p, p)));
  }
  $('write-token-label').hidden = !w.tokenRequired;
  $('write-note').textContent = w.allowed ? (params.length ? '' : 'no parameter tag is polled')
                                          : 'writes are off: start kalvera-bench with --allow-writes';
}

function render(state) {
  $('channel-name').textContent = state.channel;
  $('transport').textContent = state.transport;
  setLink($('comm-link'), state.commLink);
  $('scans').textContent = state.scans;
  renderTags(state.tags);
  renderDevices(state);
  renderWriteForm(state);
}

async function submitWrite(event) {
  event.preventDefault();
  const result = $('write-result');
  const tag = $('write-tag').value;
  const value = $('write-value').value.trim();
  const headers = { 'Content-Type': 'application/json' };
  const token = $('write-token').value;
  if (token) headers.Authorization = 'Bearer ' + token;
  result.className = '';
  result.textContent = `writing ${value} to ${tag} …`;
  $('write-send').disabled = true;
  try {
    const response = await fetch('/api/write', { method: 'POST', headers, body: JSON.stringify({ tag, value }) });
    const body = await response.json();
    if (response.ok) {
      result.className = 'ok';
      result.textContent = `${body.tag}: wrote ${body.value}, read back ${body.readBack} (confirmed)`;
    } else {
      result.className = 'error';
      const error = body.error.startsWith(tag) ? body.error : `${tag}: ${body.error}`;
      result.textContent = error + (body.readBack !== undefined ? ` (read back ${body.readBack})` : '');
    }
  } catch (e) {
    result.className = 'error';
    result.textContent = `${tag}: the bench host did not answer (${e.message})`;
  } finally {
    $('write-send').disabled = false;
  }
}

async function connect() {
  try {
    const response = await fetch('/api/history');
    if (response.ok) past = await response.json();
  } catch (e) { /* the trends start now */ }
  const events = new EventSource('/api/events');
  events.onopen = () => setLink($('stream'), true, 'live', 'reconnecting');
  events.onmessage = (e) => render(JSON.parse(e.data));
  events.onerror = () => setLink($('stream'), false, 'live', 'reconnecting');
}

window.addEventListener('resize', () => { for (const d of devices.values()) d.plot.setSize(chartSize(d.card)); });
$('write-form').addEventListener('submit', submitWrite);
connect();
