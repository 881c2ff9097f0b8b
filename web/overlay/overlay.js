// One broadcast overlay, which one by the page's path (/overlay/tower ...):
// the page's connection and model (the timing), the analytics for the battle
// box and the ticker, the producer's choices over /api/overlay, and the
// address's options (rules.js). Boxes are laid out for 1920x1080 and scaled to
// the source's size. Only the map draws every frame; the other boxes change
// when a sample or a choice arrives.

import { POLL_INTERVAL, RaceLog } from '../analytics.js';
import { RelayConnection, reconnectDelay } from '../connection.js';
import { TrackMap } from '../map.js';
import { DISPLAY_DELAY, TimingModel } from '../model.js';
import { ReplayFeed } from '../replay.js';
import {
  battleTexts, effective, kindOf, parseOptions, pickBattle, producerState, sessionTexts, TickerFeed, towerRows,
} from './rules.js';

/** The ticker's label for each kind of line (the analytics' own and the feed's). */
const TICKER_LABELS = {
  pit: 'PIT', fastest: 'FASTEST', lead: 'LEAD', flag: 'FLAG', yellow: 'YELLOW', penalty: 'PENALTY',
  move: 'MOVE', out: 'OUT', weather: 'WEATHER', race: 'RACE',
};
/** The ticker's kind of a race-control event's kind. */
function tickerKind(feedKind) {
  switch (feedKind) {
    case 'pit-entry': case 'pit-exit': return 'pit';
    case 'fastest-lap': return 'fastest';
    case 'lead-change': return 'lead';
    case 'phase': return 'flag';
    case 'sector-yellow': return 'yellow';
    case 'penalty': return 'penalty';
    case 'overtake': return 'move';
    case 'retirement': case 'disqualification': return 'out';
    case 'weather': return 'weather';
    default: return 'race';
  }
}
/** Seconds each ticker line stays before the next. */
const TICKER_HOLD = 6;

const base = new URL('../', window.location.href);
const kind = kindOf(window.location.pathname) ?? 'tower';
const options = parseOptions(window.location.search);
const stage = document.getElementById('stage');
document.body.dataset.kind = kind;
document.body.dataset.theme = options.theme;
if (options.bg !== 'transparent') document.body.style.background = options.bg;

const model = new TimingModel();
const connection = new RelayConnection(base.href);
const replay = new ReplayFeed((n) => connection.fetchHistory(n));
const raceLog = kind === 'battle' || kind === 'ticker' ? new RaceLog() : null;
// The ticker's hand on the relay's race-control feed (its "events" messages).
let takeRaceEvents = null;
let producer = null;
let clock = null;
let clockBase = 0;

function el(tag, className, parent, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  if (parent) parent.appendChild(element);
  return element;
}

function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

/** One design pixel of the 1920x1080 layout in this source, times `scale`. */
function designUnit() {
  return (Math.min(window.innerWidth / 1920, window.innerHeight / 1080) || 1) * options.scale;
}

function layout() {
  const unit = designUnit();
  document.documentElement.style.setProperty('--u', `${unit}px`);
  if (kind === 'tower') {
    // Rows shrink rather than run off the bottom of a small or scaled source.
    const room = window.innerHeight / unit - 60 - 40 - 36;
    const row = Math.max(12, Math.min(38, room / Math.max(1, options.rows)));
    document.documentElement.style.setProperty('--row', `${row * unit}px`);
    document.documentElement.style.setProperty('--row-font', String(Math.round(row * 0.58)));
  }
}
window.addEventListener('resize', () => {
  layout();
  render();
});
layout();

/** The model the boxes show: the live one, or the recording `delay` s behind it. */
let replayLoading = false;
function shown() {
  if (options.delay <= 0) return model;
  const edge = model.newestTime();
  if (edge === null) return replay.model;
  const at = edge - options.delay;
  if (!replay.ready(at) && !replayLoading) {
    // One load at a time, drawn once it answered; a stretch still open is
    // asked again at the next sample.
    replayLoading = true;
    replay.load(at).then(() => {
      replayLoading = false;
      if (replay.ready(at)) render();
    });
  }
  replay.advance(at);
  return replay.model;
}

function view() {
  return effective(options, producer);
}

// ---- the boxes ---------------------------------------------------------

const box = el('section', `box ${kind === 'map' ? 'mapbox' : kind}`, stage);
box.hidden = true;
let draw = () => {};

if (kind === 'tower') {
  const head = el('div', 'head', box);
  const title = el('span', 'ellipsis', head);
  const laps = el('span', '', head);
  const list = el('div', 'rows', box);
  const rows = [];
  draw = () => {
    const shownModel = shown();
    const v = view();
    const data = towerRows(shownModel, clock, v, options.rows);
    const texts = sessionTexts(shownModel, clock);
    setText(title, v.class ? `${v.class}` : texts.name);
    setText(laps, texts.left);
    while (rows.length < data.length) {
      const row = el('div', 'row', list);
      rows.push({
        row,
        pos: el('span', 'pos', row),
        cls: el('span', 'cls', row),
        no: el('span', 'no', row),
        name: el('span', 'name ellipsis', row),
        gap: el('span', 'gap ellipsis', row),
        mark: el('span', 'mark', row),
      });
    }
    while (rows.length > data.length) rows.pop().row.remove();
    data.forEach((d, i) => {
      const r = rows[i];
      r.row.dataset.slot = String(d.slot);
      r.row.classList.toggle('focus', d.focus);
      setText(r.pos, String(d.place));
      r.cls.style.background = d.colour;
      setText(r.no, d.number);
      setText(r.name, d.name);
      setText(r.gap, d.gap);
      setText(r.mark, d.mark);
      r.mark.classList.toggle('out', d.mark === 'OUT');
    });
    box.dataset.gap = v.gap;
    box.dataset.focus = v.focus === null ? '' : String(v.focus);
    box.hidden = data.length === 0;
  };
} else if (kind === 'battle') {
  const cars = el('div', 'cars', box);
  const sides = [0, 1].map(() => ({}));
  const left = el('div', 'car', cars);
  const interval = el('div', 'interval', cars);
  const right = el('div', 'car right', cars);
  for (const [side, node] of [[sides[0], left], [sides[1], right]]) {
    side.pos = el('span', 'pos', node);
    side.no = el('span', 'no', node);
    side.name = el('span', 'name ellipsis', node);
  }
  const trend = el('div', 'trend ellipsis', box);
  const laps = el('div', 'laps', box);
  const lapCells = [];
  for (let i = 0; i < 6; i++) lapCells.push(el('div', 'ellipsis', laps));
  draw = () => {
    const shownModel = shown();
    const pair = pickBattle(shownModel, view());
    box.hidden = pair === null;
    if (pair === null) return;
    const texts = battleTexts(pair, raceLog);
    texts.cars.forEach((car, i) => {
      setText(sides[i].pos, `P${car.place}`);
      setText(sides[i].no, car.number);
      setText(sides[i].name, car.name);
    });
    box.dataset.cars = texts.cars.map((car) => car.number).join(',');
    setText(interval, texts.interval === '' ? '' : `${texts.interval} s`);
    setText(trend, texts.trend);
    for (let i = 0; i < 3; i++) {
      setText(lapCells[2 * i], texts.lastLaps[0][i] ?? '');
      setText(lapCells[2 * i + 1], texts.lastLaps[1][i] ?? '');
    }
  };
} else if (kind === 'ticker') {
  const label = el('div', 'label', box, 'RACE');
  const text = el('div', 'text ellipsis idle', box);
  const feed = new TickerFeed();
  const queue = [];
  let current = null; // {text, until}
  // Once the relay tells its race-control feed, the ticker runs on it (flags,
  // penalties, overtakes and the simulator's messages besides stops, fastest
  // laps and leads); before, and behind an older relay, on the analytics.
  const held = []; // the feed's events not yet reached by the shown time
  let nextSeq = null;
  takeRaceEvents = (body) => {
    if (!body || !Array.isArray(body.events)) return;
    const fresh = body.events.filter((e) => e && typeof e.seq === 'number' && (nextSeq === null || e.seq >= nextSeq));
    // The first message after connecting is the feed's backlog: old news.
    const backlog = nextSeq === null;
    for (const e of fresh) nextSeq = Math.max(nextSeq ?? 0, e.seq + 1);
    if (nextSeq === null) nextSeq = 0;
    if (backlog) return;
    for (const e of fresh) {
      const text = typeof e.text === 'string' ? e.text : '';
      const first = Array.isArray(e.cars) && typeof e.cars[0] === 'string' ? e.cars[0] : '';
      held.push({
        kind: tickerKind(e.kind),
        text: first !== '' && !text.includes(first) ? `${first}: ${text}` : text,
        time: typeof e.time === 'number' ? e.time : null,
      });
    }
  };
  draw = () => {
    const shownModel = shown();
    const fromFeed = nextSeq !== null;
    const fallback = feed.take(shownModel, raceLog);
    if (!fromFeed) for (const event of fallback) queue.push(event);
    const at = shownModel.newestTime();
    while (held.length > 0 && (held[0].time === null || at === null || held[0].time <= at)) queue.push(held.shift());
    // A backlog is cut to its newest few: a ticker that falls behind is old news.
    if (queue.length > 5) queue.splice(0, queue.length - 5);
    const now = performance.now();
    if (queue.length > 0 && (current === null || now >= current.until)) {
      const next = queue.shift();
      current = { ...next, until: now + TICKER_HOLD * 1000 };
      text.classList.remove('idle');
      setText(label, TICKER_LABELS[next.kind] ?? 'RACE');
      setText(text, next.text);
      box.dataset.event = next.kind;
    } else if (current === null) {
      const s = sessionTexts(shownModel, clock);
      setText(text, s.name ? `${s.name} · ${s.left}` : '');
    }
    box.hidden = !view().ticker || (current === null && text.textContent === '');
  };
  setInterval(() => draw(), 1000);
} else if (kind === 'map') {
  const canvas = el('canvas', '', box);
  const map = new TrackMap(canvas, { background: null });
  let trackLoaded = null;
  let trackLoading = false;
  const loadTrack = async () => {
    if (trackLoading || model.trackEtag === null || model.trackEtag === trackLoaded) return;
    trackLoading = true;
    const wanted = model.trackEtag;
    const track = await connection.fetchTrack();
    trackLoading = false;
    if (track !== null) {
      map.setTrack(track);
      trackLoaded = wanted;
    } else {
      setTimeout(loadTrack, 2000);
    }
  };
  draw = () => {
    loadTrack();
    const focus = view().focus;
    const shownModel = shown();
    map.highlight(focus !== null && [...shownModel.cars.values()].some((car) => car.slot === focus) ? focus : -1);
    box.dataset.focus = map.highlighted >= 0 ? String(map.highlighted) : '';
    box.hidden = false;
  };
  // 30 frames a second are as smooth as the video they go into, at half the
  // work of drawing at the screen's rate on a PC that also encodes.
  let drawnAt = -Infinity;
  const frame = (now) => {
    if (now - drawnAt < 1000 / 30 - 4) {
      requestAnimationFrame(frame);
      return;
    }
    drawnAt = now;
    if (clock !== null) clock += (now - clockBase) / 1000;
    clockBase = now;
    const shownModel = shown();
    const valid = shownModel.valid && clock !== null;
    map.draw(valid ? shownModel.view(clock).cars : [], valid);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
} else {
  const name = el('div', 'name ellipsis', box);
  const left = el('div', 'left', box);
  const phase = el('div', 'phase ellipsis', box);
  draw = () => {
    const texts = sessionTexts(shown(), clock);
    setText(name, [texts.name, texts.track].filter(Boolean).join(' · '));
    setText(left, texts.left);
    setText(phase, texts.phase);
    phase.dataset.phase = /chequered/i.test(texts.phase) ? 'chequered' : /waiting/i.test(texts.phase) ? 'waiting' : 'green';
    box.hidden = !texts.name;
  };
}

function render() {
  draw();
  // The newest sample drawn from and the live one (for tests and curious readers).
  const drawn = shown().newestTime();
  document.body.dataset.shownTime = drawn === null ? '' : String(drawn);
  document.body.dataset.liveTime = String(model.newestTime() ?? '');
  document.body.dataset.ready = String(model.session !== null && producer !== null);
}

// ---- the timing ----------------------------------------------------------

connection.addEventListener('message', (event) => {
  if (event.detail && event.detail.type === 'events') {
    if (takeRaceEvents) takeRaceEvents(event.detail);
    return;
  }
  const change = model.apply(event.detail);
  if (change === null) return;
  if (change.newSession) replay.clear();
  if (change.sample) {
    clock = (options.delay > 0 ? model.newestTime() - options.delay : model.newestTime()) - DISPLAY_DELAY;
    clockBase = performance.now();
  }
  if (change.newSession && raceLog) loadAnalytics();
  render();
});

let analyticsLoading = false;
async function loadAnalytics() {
  if (analyticsLoading || raceLog === null) return;
  analyticsLoading = true;
  try {
    for (let attempt = 0; attempt < 2; attempt++) {
      const from = raceLog.nextFromLap();
      const body = await connection.fetchAnalytics(from);
      if (body === null) return;
      const outcome = raceLog.apply(body, from);
      if (outcome === 'restart' || raceLog.missing) continue;
      break;
    }
    render();
  } finally {
    analyticsLoading = false;
  }
}

// ---- the producer's choices -------------------------------------------------

let attempt = 0;
function openProducerChannel() {
  const url = new URL('api/overlay', base);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  let socket;
  try {
    socket = new WebSocket(url.href);
  } catch (error) {
    setTimeout(openProducerChannel, reconnectDelay(attempt++));
    return;
  }
  socket.addEventListener('message', (event) => {
    attempt = 0;
    let message = null;
    try {
      message = JSON.parse(event.data);
    } catch (error) {
      return;
    }
    const state = producerState(message);
    if (state === null) return;
    producer = state;
    // When the newest choice arrived (wall clock), for whoever checks the delay.
    document.body.dataset.producerVersion = String(message.version ?? '');
    document.body.dataset.producerAt = String(Date.now());
    render();
  });
  socket.addEventListener('close', () => setTimeout(openProducerChannel, reconnectDelay(attempt++)));
}

if (raceLog) {
  setInterval(loadAnalytics, POLL_INTERVAL);
  loadAnalytics();
}
connection.start();
openProducerChannel();
render();
