// SPDX-FileCopyrightText: the DIRir32 contributors
// SPDX-License-Identifier: MIT
// The status page: everything it shows comes from /api/ and is put into the
// page as text nodes (terminal texts and file names are never markup).
'use strict';

const TOKEN_KEY = 'dirir-collect-token';
const MESSAGE_ROWS = 50;
const TABLE_ROWS = 20;

const page = {
  token: sessionStorage.getItem(TOKEN_KEY) || '',
  info: null,
  lines: [],
  lastMessage: 0,
  lastEvent: 0,
  lastFile: 0,
  terminals: new Map(),   // line name -> terminals answer
  cards: new Map(),       // line name -> {key, card}
  waitingForToken: null,
};

// el('td', {class: 'text'}, 'a', node): strings become text nodes, never HTML.
function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'onclick') node.addEventListener('click', value);
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children) {
    if (child === undefined || child === null) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

function showProblem(text) {
  const box = document.getElementById('problem');
  box.textContent = text || '';
  box.hidden = !text;
}

// The token is asked for once, when the collector first wants it.
function askForToken() {
  if (!page.waitingForToken) {
    const form = document.getElementById('token-form');
    form.hidden = false;
    document.getElementById('token').focus();
    page.waitingForToken = new Promise((resolve) => {
      form.addEventListener('submit', (event) => {
        event.preventDefault();
        page.token = document.getElementById('token').value.trim();
        sessionStorage.setItem(TOKEN_KEY, page.token);
        form.hidden = true;
        page.waitingForToken = null;
        resolve();
      }, { once: true });
    });
  }
  return page.waitingForToken;
}

class ApiError extends Error {
  constructor(status, sentence) { super(sentence); this.status = status; }
}

async function api(path, options = {}) {
  for (;;) {
    const headers = Object.assign({ Accept: 'application/json' }, options.headers || {});
    if (page.token) headers.Authorization = 'Bearer ' + page.token;
    const response = await fetch(path, Object.assign({}, options, { headers, cache: 'no-store' }));
    if (response.status === 401) {
      await askForToken();
      continue;
    }
    let body = null;
    try { body = await response.json(); } catch (e) { body = null; }
    if (!response.ok) {
      throw new ApiError(response.status, (body && body.error) || ('the collector answered ' + response.status));
    }
    return body;
  }
}

function post(path, body) {
  return api(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body || {}),
  });
}

function ago(ms) {
  if (ms === null || ms === undefined) return 'never';
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 120) return s + ' s ago';
  if (s < 7200) return Math.round(s / 60) + ' min ago';
  if (s < 172800) return Math.round(s / 3600) + ' h ago';
  return Math.round(s / 86400) + ' days ago';
}

function shorten(text, most) {
  return text.length > most ? text.slice(0, most - 1) + '…' : text;
}

function shortTime(iso) {
  if (!iso) return '';
  const d = new Date(iso);
  if (isNaN(d)) return iso;
  return d.toLocaleString(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit', second: '2-digit' });
}

// "failed: connection refused · reopening in 4 s"
function failure(line) {
  let text = line.reason || 'no reason given';
  if (line.reopen_in_ms !== null && line.reopen_in_ms !== undefined) {
    text += ' · reopening in ' + Math.max(0, Math.ceil(line.reopen_in_ms / 1000)) + ' s';
  }
  return text;
}

// Polls, answers and errors per minute over the last hour, as an inline SVG.
const SVG = 'http://www.w3.org/2000/svg';
function plot(history) {
  const width = 360, height = 70, pad = 2;
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.setAttribute('class', 'plot');
  svg.setAttribute('role', 'img');
  const samples = (history && history.samples) || [];
  const slots = samples.length || 60;
  svg.setAttribute('aria-label', 'polls, answers and errors over the last hour');
  let top = 1;
  for (const s of samples) top = Math.max(top, s.polls, s.answers, s.errors);
  const x = (i) => pad + (width - 2 * pad) * (i + slots - samples.length) / Math.max(1, slots - 1);
  const y = (v) => height - pad - (height - 2 * pad) * v / top;
  for (const [key, colour] of [['polls', '#2d6cdf'], ['answers', '#1e7d32'], ['errors', '#b3261e']]) {
    if (samples.length === 0) continue;
    const points = samples.map((s, i) => `${x(i).toFixed(1)},${y(s[key]).toFixed(1)}`).join(' ');
    const line = document.createElementNS(SVG, 'polyline');
    line.setAttribute('points', samples.length === 1 ? points + ' ' + points : points);
    line.setAttribute('fill', 'none');
    line.setAttribute('stroke', colour);
    line.setAttribute('stroke-width', '1.5');
    line.setAttribute('vector-effect', 'non-scaling-stroke');
    svg.append(line);
  }
  const title = document.createElementNS(SVG, 'title');
  title.textContent = `most in one minute: ${top}`;
  svg.append(title);
  return svg;
}

function legend() {
  const item = (colour, text) => {
    const mark = el('i');
    mark.style.background = colour;
    return el('span', {}, mark, text);
  };
  return el('div', { class: 'legend' }, item('#2d6cdf', 'polls'), item('#1e7d32', 'answers'),
    item('#b3261e', 'errors'), el('span', {}, 'last hour'));
}

async function runAction(button, action, done) {
  button.disabled = true;
  try {
    await action();
    showProblem('');
    if (done) done();
  } catch (e) {
    showProblem(e.message);
  } finally {
    button.disabled = false;
  }
}

function terminalTable(line) {
  const answer = page.terminals.get(line.name);
  if (!answer) return el('p', { class: 'quiet' }, 'Loading terminals…');
  const body = el('tbody');
  for (const t of answer.terminals) {
    body.append(el('tr', { class: t.silent ? 'silent' : '', 'data-terminal': t.address },
      el('td', {}, t.address + (t.name ? ' ' + t.name : '')),
      el('td', { class: 'when' }, t.last_answer_ago_ms === null ? 'never' : ago(t.last_answer_ago_ms)),
      el('td', {}, t.polls), el('td', {}, t.answers), el('td', {}, t.timeouts), el('td', {}, t.errors),
      el('td', { class: 'silence' }, t.silent ? 'silent' : 'ok')));
  }
  return el('div', { class: 'scroll' }, el('table', { class: 'terminals' },
    el('thead', {}, el('tr', {}, ...[['Term.', 'terminal'], ['Last answer'], ['Polls'], ['Ans.', 'answers'],
      ['T/O', 'time-outs'], ['Err.', 'errors'], ['']].map(([h, title]) => el('th', { title }, h)))), body));
}

// A few short lines show their terminals at once; larger sites open them by hand.
function openByDefault(line) {
  return page.lines.length <= 4 && line.terminal_count <= 8;
}

// A line's card is built once (its buttons stay where a finger is about to
// press them); each refresh replaces only what it shows.
function lineCard(line) {
  const buttons = el('div', { class: 'buttons' });
  const clock = el('button', { class: 'small', type: 'button', 'data-clock': line.name }, 'Set clocks');
  clock.addEventListener('click', () => runAction(clock,
    () => post('/api/lines/' + encodeURIComponent(line.name) + '/clock')));
  buttons.append(clock);
  for (const job of line.jobs || []) {
    const run = el('button', { class: 'small', type: 'button', 'data-job': job.id },
      'Run job ' + job.id + ' (' + job.what + ')');
    run.addEventListener('click', () => runAction(run, () => post('/api/jobs/' + job.id + '/run')));
    buttons.append(run);
  }
  const details = el('details', { open: openByDefault(line) || undefined, 'data-line': line.name },
    el('summary'), el('div', { class: 'terminal-slot' }));
  details.addEventListener('toggle', () => { if (details.open) refreshTerminals(line.name); });
  return el('article', { class: 'line', 'data-line': line.name },
    el('header', {}, el('h3', {}, line.name), el('span', { class: 'state' })),
    el('div', { class: 'reason-slot' }), el('div', { class: 'facts' }), el('div', { class: 'plot-slot' }),
    legend(), buttons, details);
}

function updateCard(card, line) {
  const state = card.querySelector('.state');
  state.className = 'state ' + line.state;
  state.textContent = line.state;
  card.querySelector('.reason-slot').replaceChildren(
    ...(line.state === 'failed' ? [el('p', { class: 'reason' }, failure(line))] : []));
  const last = line.last_event;
  card.querySelector('.facts').replaceChildren(
    el('span', {}, line.address), el('span', {}, line.rate + ' Bd'),
    el('span', {}, el('b', {}, line.polls_per_s.toFixed(1)), ' polls/s'),
    el('span', {}, el('b', {}, line.errors), ' errors'),
    el('span', { class: 'last-event', title: last ? last.text : '' }, 'last event: ',
      last ? shorten(last.text, 90) + ', ' + ago(last.ago_ms) : 'none'));
  card.querySelector('.plot-slot').replaceChildren(plot(line.history));
  card.querySelector('summary').textContent = line.terminal_count + ' terminals';
  card.querySelector('.terminal-slot').replaceChildren(terminalTable(line));
}

function renderLines() {
  const box = document.getElementById('lines');
  const cards = [];
  for (const line of page.lines) {
    const key = JSON.stringify((line.jobs || []).map((j) => [j.id, j.what]));
    let entry = page.cards.get(line.name);
    if (!entry || entry.key !== key) {
      entry = { key, card: lineCard(line) };
      page.cards.set(line.name, entry);
    }
    updateCard(entry.card, line);
    cards.push(entry.card);
  }
  for (const name of [...page.cards.keys()]) {
    if (!page.lines.some((l) => l.name === name)) page.cards.delete(name);
  }
  if (cards.length === 0) cards.push(el('p', { class: 'quiet' }, 'No lines configured.'));
  const same = cards.length === box.children.length && cards.every((c, i) => box.children[i] === c);
  if (!same) box.replaceChildren(...cards);
}

function fillSendForm() {
  const lineSelect = document.getElementById('send-line');
  const chosen = lineSelect.value;
  const names = page.lines.map((l) => l.name);
  if (lineSelect.options.length !== names.length ||
      names.some((n, i) => lineSelect.options[i].value !== n)) {
    lineSelect.replaceChildren(...names.map((n) => el('option', { value: n }, n)));
    if (names.includes(chosen)) lineSelect.value = chosen;
  }
  fillTerminals();
}

function fillTerminals() {
  const lineSelect = document.getElementById('send-line');
  const termSelect = document.getElementById('send-terminal');
  const line = page.lines.find((l) => l.name === lineSelect.value);
  const addresses = line ? line.terminals : [];
  const key = addresses.join(',');
  if (termSelect.dataset.key === key) return;
  const chosen = termSelect.value;
  termSelect.replaceChildren(...addresses.map((a) => el('option', { value: a }, a)));
  termSelect.dataset.key = key;
  if (addresses.map(String).includes(chosen)) termSelect.value = chosen;
}

function prepend(tbody, rows, limit) {
  for (const row of rows) {
    row.classList.add('fresh');
    tbody.prepend(row);
    setTimeout(() => row.classList.remove('fresh'), 3000);
  }
  while (tbody.rows.length > limit) tbody.deleteRow(-1);
}

function messageRow(m) {
  return el('tr', { 'data-id': m.id },
    el('td', { class: 'when' }, shortTime(m.received_at)), el('td', {}, m.line),
    el('td', {}, m.terminal), el('td', { class: 'text' }, m.text));
}

function eventRow(e) {
  return el('tr', { 'data-id': e.id, 'data-kind': e.kind },
    el('td', { class: 'when' }, shortTime(e.at)), el('td', {}, e.line || '—'),
    el('td', {}, e.terminal || ''), el('td', {}, e.kind), el('td', { class: 'text' }, e.detail));
}

// Downloads go through fetch when a token is in use (a link cannot send it).
function download(event) {
  if (!page.token) return;
  event.preventDefault();
  const link = event.currentTarget;
  api.raw(link.getAttribute('href')).then((blob) => {
    const url = URL.createObjectURL(blob);
    const save = el('a', { href: url, download: link.dataset.name || 'file' });
    document.body.append(save);
    save.click();
    save.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }).catch((e) => showProblem(e.message));
}

api.raw = async (path) => {
  const response = await fetch(path, { headers: { Authorization: 'Bearer ' + page.token } });
  if (!response.ok) {
    let sentence = 'the collector answered ' + response.status;
    try { sentence = (await response.json()).error || sentence; } catch (e) { /* not JSON */ }
    throw new Error(sentence);
  }
  return response.blob();
};

function fileRow(f) {
  const links = el('td');
  for (const kind of ['raw', 'csv', 'dbf']) {
    if (!f.downloads || !f.downloads[kind]) continue;
    const a = el('a', { href: f.downloads[kind], 'data-name': f.name + (kind === 'raw' ? '' : '.' + kind) }, kind);
    a.addEventListener('click', download);
    links.append(a, ' ');
  }
  return el('tr', { 'data-id': f.id },
    el('td', { class: 'when' }, shortTime(f.ended_at)), el('td', {}, f.line), el('td', {}, f.terminal),
    el('td', { class: 'text' }, f.direction + ' ' + f.number + ': ' + f.name), el('td', {}, f.bytes),
    el('td', { class: 'text' }, f.result === 0 ? (f.result_text || 'ok') : f.result + ' ' + f.result_text), links);
}

async function refreshTerminals(name) {
  try {
    page.terminals.set(name, await api('/api/lines/' + encodeURIComponent(name) + '/terminals'));
  } catch (e) {
    if (e.status !== 404) throw e;
  }
}

async function refreshLines() {
  const answer = await api('/api/lines');
  page.lines = answer.lines;
  const open = new Set([...document.querySelectorAll('details[data-line]')].filter((d) => d.open)
    .map((d) => d.dataset.line));
  const wanted = page.lines.filter((l) => open.has(l.name) || (openByDefault(l) && !page.terminals.has(l.name)));
  await Promise.all(wanted.map((l) => refreshTerminals(l.name)));
  renderLines();
  fillSendForm();
}

// First the latest rows, then only what came after the last one seen.
async function refreshRows(kind, lastKey, tableId, makeRow, limit) {
  const tbody = document.querySelector('#' + tableId + ' tbody');
  const after = page[lastKey];
  const query = after ? '?after=' + after + '&limit=200' : '?limit=' + limit;
  const answer = await api('/api/' + kind + query);
  let rows = answer[kind];
  if (!after) rows = rows.slice().reverse();  // the first answer comes newest first
  if (rows.length === 0) return;
  page[lastKey] = Math.max(page[lastKey], ...rows.map((r) => r.id));
  prepend(tbody, rows.map(makeRow), limit);
}

async function tick() {
  try {
    await Promise.all([
      refreshLines(),
      refreshRows('messages', 'lastMessage', 'messages', messageRow, MESSAGE_ROWS),
      refreshRows('events', 'lastEvent', 'events', eventRow, TABLE_ROWS),
      refreshRows('files', 'lastFile', 'files', fileRow, TABLE_ROWS),
    ]);
    showProblem('');
  } catch (e) {
    showProblem(e.message);
  }
}

async function start() {
  try {
    page.info = await api('/api/info');
    document.getElementById('collector').textContent = page.info.collector;
    document.getElementById('about').textContent = 'version ' + page.info.version + ' · store ' +
      page.info.store + (page.info.changes_allowed ? '' : ' · changes are off (no token file)');
    if (page.info.reads_need_token && !page.token) await askForToken();
  } catch (e) {
    showProblem(e.message);
  }
  document.getElementById('send-line').addEventListener('change', fillTerminals);
  document.getElementById('send-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const button = event.target.querySelector('button');
    const result = document.getElementById('send-result');
    const text = document.getElementById('send-text');
    runAction(button, async () => {
      const answer = await post('/api/outbox', {
        line: document.getElementById('send-line').value,
        terminal: Number(document.getElementById('send-terminal').value),
        text: text.value,
      });
      result.textContent = 'Queued as outbox row ' + answer.id + '.';
      text.value = '';
    });
  });
  await tick();
  setInterval(tick, 1000);
}

document.addEventListener('DOMContentLoaded', start);
