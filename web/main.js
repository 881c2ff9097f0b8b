// Wires the page together: messages from the relay go into the model; each new
// sample sets the display clock 3 s behind it and refreshes the standings;
// every animation frame advances the clock with real time and draws the map
// and the scanner from the cars blended to it. The race analytics are polled
// for the laps not held yet and feed the standings' colours, the lap history
// of the followed car and the race chart. The timeline can show any moment of
// the session instead (or the live one a few seconds behind): a model of its
// own, fed from the relay's recording (replay.js), then takes the live
// model's place in every display, and the analytics are cut to that moment.

import { POLL_INTERVAL, RaceLog } from './analytics.js';
import { RaceChart } from './chart.js';
import { RelayConnection } from './connection.js';
import { LapHistory } from './history.js';
import { TrackMap } from './map.js';
import { DISPLAY_DELAY, TimingModel } from './model.js';
import { RaceControl, raceContextTexts } from './racecontrol.js';
import { Scanner } from './scanner.js';
import { SPEEDS, ReplayFeed, clampDelay, clampTime } from './replay.js';
import { Standings, formatTime, standingsTexts } from './standings.js';
import { describeStatus } from './status.js';

const model = new TimingModel();
const connection = new RelayConnection(window.location.href);
const map = new TrackMap(document.getElementById('map'));
const scanner = new Scanner(document.getElementById('scanner'));
const standings = new Standings(document.getElementById('standings'), (slot) => followCar(slot));
const statusLine = document.getElementById('status');
const raceLog = new RaceLog();
const history = new LapHistory(document.querySelector('.history'));
const chart = new RaceChart(
  document.getElementById('chart'),
  (slot) => standings.setHovered(slot),
  (slot) => followCar(slot),
);
const chartButtons = [...document.querySelectorAll('.chart [data-mode]')];

// One class only, as `?class=NAME` asks (and the page's filter sets).
let classFilter = new URL(window.location.href).searchParams.get('class') || null;
const raceControl = new RaceControl(document, classFilter, (chosen) => {
  classFilter = chosen;
  const address = new URL(window.location.href);
  if (chosen === null) address.searchParams.delete('class');
  else address.searchParams.set('class', chosen);
  window.history.replaceState(null, '', address.href);
  refreshStandings();
});
let eventsLoading = false;
/** Fills a gap in the race-control feed (a push client that fell behind). */
async function loadEvents() {
  if (eventsLoading) return;
  eventsLoading = true;
  const from = raceControl.missingFrom ?? raceControl.next;
  const body = await connection.fetchEvents(from);
  eventsLoading = false;
  if (body === null) return;
  raceControl.gapFilled(body, from);
  // A gap that opened while this one was on its way.
  if (raceControl.missingFrom !== null) loadEvents();
}
let sessionsSeen = 0;
let chartMode = 'gap';

// Where the page is in time. `past` null follows the live session, `delay`
// seconds behind it (0: live); else {position, playing, speed} holds or plays
// a moment of the past (session seconds: what the relay had then). Each
// browser has its own; only the delay is kept, in this browser's storage.
const DELAY_KEY = 'circuitcast.delay';
const replay = new ReplayFeed((n) => connection.fetchHistory(n));
let past = null;
let speed = 1;
let delay = readDelay();
let recordingFirst = null; // session time of the recording's first sample
let indexLoading = false;
// The analytics cut to the moment shown: {key, log}, and what was last drawn from it.
let pastLog = null;
let pastLogShown = '';
let raceLogVersion = 0;

function readDelay() {
  try {
    return clampDelay(window.localStorage.getItem(DELAY_KEY));
  } catch (error) {
    return 0;
  }
}

// Display clock: seconds of session time, set at each new sample and run with
// real time (performance.now, ms) in between. null until the first sample.
let clock = null;
let clockBase = 0;
let lastSampleAt = null;

let link = 'connecting';
let everOpen = false;
let retryAt = null;

// The outline in use, by its ETag; a fetch is in flight at most once.
let trackLoaded = null;
let trackLoading = false;
let trackRetry = null;

function followCar(slot) {
  const next = slot === map.followed ? -1 : slot;
  map.follow(next);
  standings.setFollowed(next);
  showAnalytics();
}
map.onUnfollow = () => {
  standings.setFollowed(-1);
  showAnalytics();
};

/** The live session's newest time, or null. */
function liveEdge() {
  return model.newestTime();
}

/** The moment shown (session seconds), or null for the live session itself. */
function position() {
  if (past !== null) return past.position;
  const edge = liveEdge();
  return delay > 0 && edge !== null ? edge - delay : null;
}

/** The model every display draws from. */
function shown() {
  return position() === null ? model : replay.model;
}

/** The analytics as they stood at the moment shown. */
function shownLog() {
  const at = position();
  if (at === null) return raceLog;
  // Worked out again at most every tenth of a second of session time while playing.
  const key = `${raceLogVersion}:${past !== null && past.playing ? Math.floor(at * 10) : at}`;
  if (pastLog === null || pastLog.key !== key) pastLog = { key, log: raceLog.asOf(at) };
  return pastLog.log;
}

function showAnalytics() {
  const log = shownLog();
  chart.setData(log.chart(chartMode));
  chart.setSelected(map.followed);
  history.update(map.followed === -1 ? null : log.history(map.followed));
}

/** Draws the analytics again when the laps or stops of the moment shown changed. */
function showAnalyticsIfChanged() {
  const log = shownLog();
  let laps = 0;
  let stops = 0;
  for (const car of log.cars) {
    laps += car.laps.length;
    stops += car.pitStops.length + (car.inPits ? 1000 : 0);
  }
  const signature = `${raceLogVersion}:${laps}:${stops}:${position() === null}`;
  if (signature === pastLogShown) return;
  pastLogShown = signature;
  showAnalytics();
}

for (const button of chartButtons) {
  button.addEventListener('click', () => {
    chartMode = button.dataset.mode;
    for (const b of chartButtons) b.setAttribute('aria-pressed', b === button ? 'true' : 'false');
    showAnalytics();
  });
}

// One request in flight at most; the next poll asks for the laps after those held.
let analyticsLoading = false;
async function loadAnalytics() {
  if (analyticsLoading) return;
  analyticsLoading = true;
  try {
    for (let attempt = 0; attempt < 2; attempt++) {
      const from = raceLog.nextFromLap();
      const body = await connection.fetchAnalytics(from);
      if (body === null) return;
      const outcome = raceLog.apply(body, from);
      raceLogVersion++;
      // A new session, or a car that joined, needs its laps from the start.
      if (outcome === 'restart' || raceLog.missing) continue;
      break;
    }
    refreshStandings();
    showAnalytics();
  } finally {
    analyticsLoading = false;
  }
}

function advanceClock(now) {
  if (clock !== null) clock += (now - clockBase) / 1000;
  clockBase = now;
}

function showsCars() {
  return shown().valid && clock !== null;
}

function refreshStandings() {
  if (past === null) advanceClock(performance.now());
  standings.update(standingsTexts(shown(), clock, shownLog(), classFilter));
  raceControl.update(model);
  showTimeline();
}

/** Feeds the past's model up to the moment shown, fetching what it lacks. */
function feedPast() {
  const at = position();
  if (at === null) return;
  if (!replay.ready(at)) replay.load(at);
  if (replay.advance(at)) refreshStandings();
  showAnalyticsIfChanged();
}

let indexAskedAt = -Infinity;
async function loadHistoryIndex() {
  if (indexLoading || recordingFirst !== null) return;
  indexLoading = true;
  indexAskedAt = performance.now();
  const index = await connection.fetchHistoryIndex();
  indexLoading = false;
  if (index && typeof index.first === 'number') {
    recordingFirst = index.first;
    replay.setFirst(index.first);
    showTimeline();
  }
}

/** Shows the moment `time` of the past, playing or not as before (playing
 *  when coming from live); a moment at or past the live one goes live. */
function seek(time, playing = past === null ? true : past.playing) {
  const edge = liveEdge();
  if (edge === null) return;
  const target = clampTime(time, recordingFirst, edge);
  if (target >= edge - delay && playing) {
    goLive();
    return;
  }
  past = { position: target, playing, at: performance.now() };
  notice = null;
  clock = target - DISPLAY_DELAY;
  clockBase = performance.now();
  loadHistoryIndex();
  feedPast();
  refreshStandings();
  showAnalyticsIfChanged();
  showTimeline();
}

function goLive() {
  past = null;
  notice = null;
  const edge = liveEdge();
  if (edge !== null) {
    clock = (position() ?? edge) - DISPLAY_DELAY;
    clockBase = performance.now();
    feedPast();
  }
  refreshStandings();
  showAnalyticsIfChanged();
  showTimeline();
}

function setDelay(value) {
  delay = clampDelay(value);
  try {
    window.localStorage.setItem(DELAY_KEY, String(delay));
  } catch (error) {
    // A browser that keeps nothing still delays this page.
  }
  if (past === null) goLive();
  else showTimeline();
}

// ---- the timeline's controls -------------------------------------------

const timeline = document.getElementById('timeline');
const scrub = timeline.querySelector('[data-act="scrub"]');
const when = timeline.querySelector('[data-field="when"]');
const playButton = timeline.querySelector('[data-act="play"]');
const speedSelect = timeline.querySelector('[data-act="speed"]');
const lapInput = timeline.querySelector('[data-act="lap"]');
const delayInput = timeline.querySelector('[data-act="delay"]');
let notice = null; // {text, until}: a word about a jump that could not be made
let dragging = false; // while the thumb is held the page does not move it under the pointer

for (const value of SPEEDS) {
  const option = document.createElement('option');
  option.value = String(value);
  option.textContent = `${value}x`;
  option.selected = value === speed;
  speedSelect.appendChild(option);
}
delayInput.value = String(delay);

function clockText(seconds) {
  return formatTime(Math.max(0, seconds), true, true);
}

function setAttr(element, name, value) {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

/** The timeline as the page's moment in time has it. */
function showTimeline() {
  const edge = liveEdge();
  const at = position();
  const mode = past !== null ? 'past' : at !== null ? 'delay' : 'live';
  timeline.dataset.mode = mode;
  timeline.dataset.position = at === null ? (edge === null ? '' : String(edge)) : String(at);
  timeline.dataset.live = edge === null ? '' : String(edge);
  timeline.dataset.ready = at === null || replay.ready(at) ? 'true' : 'false';
  // The newest sample the displays are drawn from (for tests and curious readers).
  const newest = shown().newestTime();
  timeline.dataset.shown = newest === null ? '' : String(newest);
  // The recording may not have begun when the page asked: ask again now and then.
  if (recordingFirst === null && edge !== null && performance.now() - indexAskedAt > 5000) loadHistoryIndex();
  if (edge !== null && !dragging) {
    scrub.min = String(Math.min(recordingFirst ?? edge, edge));
    scrub.max = String(edge);
    scrub.value = String(at ?? edge);
  }
  const playing = past === null || past.playing;
  setAttr(playButton, 'aria-label', playing ? 'Pause' : 'Play');
  const symbol = playing ? '❚❚' : '▶';
  if (playButton.textContent !== symbol) playButton.textContent = symbol;
  let text;
  if (notice !== null && performance.now() < notice.until) text = notice.text;
  else if (edge === null) text = 'Live';
  else if (mode === 'live') text = 'Live';
  else if (mode === 'delay') text = `Live −${delay} s`;
  else text = `${past.playing ? 'Replay' : 'Paused'} ${clockText(at)}${past.playing && speed !== 1 ? ` · ${speed}x` : ''}`;
  if (timeline.dataset.ready === 'false') text += ' …';
  if (when.textContent !== text) when.textContent = text;
}

scrub.addEventListener('pointerdown', () => {
  dragging = true;
  loadHistoryIndex();
});
for (const type of ['pointerup', 'pointercancel', 'blur']) scrub.addEventListener(type, () => { dragging = false; });
scrub.addEventListener('input', () => seek(Number(scrub.value)));
playButton.addEventListener('click', () => {
  const at = position() ?? liveEdge();
  if (at === null) return;
  if (past === null) seek(at, false);
  else seek(past.position, !past.playing);
});
for (const button of timeline.querySelectorAll('[data-skip]')) {
  button.addEventListener('click', () => {
    const at = position() ?? liveEdge();
    if (at !== null) seek(at + Number(button.dataset.skip));
  });
}
speedSelect.addEventListener('change', () => {
  const chosen = Number(speedSelect.value);
  if (SPEEDS.includes(chosen)) speed = chosen;
  showTimeline();
});
lapInput.addEventListener('change', () => {
  const lap = Math.round(Number(lapInput.value));
  if (!(lap >= 1)) return;
  const start = lap === 1 ? recordingFirst : raceLog.lapStart(lap);
  if (start === null) {
    notice = { text: `Lap ${lap} has not begun`, until: performance.now() + 3000 };
    if (lap === 1) loadHistoryIndex().then(() => recordingFirst !== null && seek(recordingFirst));
    showTimeline();
    return;
  }
  seek(start);
});
delayInput.addEventListener('change', () => {
  setDelay(delayInput.value);
  delayInput.value = String(delay);
});
timeline.querySelector('[data-act="live"]').addEventListener('click', () => goLive());

function refreshStatus() {
  const now = performance.now();
  const { state, text } = describeStatus({
    link,
    everOpen,
    upstream: model.upstream,
    hasData: model.session !== null,
    retryAt,
    now: Date.now(),
    sinceSample: lastSampleAt === null ? null : (now - lastSampleAt) / 1000,
  });
  if (statusLine.dataset.state !== state) statusLine.dataset.state = state;
  if (statusLine.textContent !== text) statusLine.textContent = text;
  document.body.classList.toggle('dimmed', state === 'stale' || state === 'unreachable');
}

async function loadTrack() {
  if (trackLoading || model.trackEtag === null || model.trackEtag === trackLoaded) return;
  trackLoading = true;
  const wanted = model.trackEtag;
  const track = await connection.fetchTrack();
  trackLoading = false;
  if (track !== null) {
    map.setTrack(track);
    trackLoaded = wanted;
    // A newer outline may have been announced while this one was on its way.
    loadTrack();
  } else if (trackRetry === null) {
    // Announced but not served yet, or the relay went away: ask again later.
    trackRetry = setTimeout(() => {
      trackRetry = null;
      loadTrack();
    }, 3000);
  }
}

connection.addEventListener('message', (event) => {
  if (event.detail && event.detail.type === 'events') {
    if (raceControl.addEvents(event.detail)) loadEvents();
    return;
  }
  const change = model.apply(event.detail);
  if (change === null) return;
  if (change.newSession) {
    // A car number of the old session means nothing in the new one, and its
    // clock runs on another time line; so does its recording.
    followCar(-1);
    clock = null;
    lastSampleAt = null;
    past = null;
    replay.clear();
    recordingFirst = null;
    raceControl.clear();
    loadAnalytics();
    // A page that joins late (through a fan-out tier that keeps only the
    // newest messages) fetches the feed so far once.
    if (sessionsSeen++ === 0) {
      raceControl.missingFrom = 0;
      loadEvents();
    }
  }
  if (change.sample) {
    lastSampleAt = performance.now();
    if (past === null) {
      // Delayed or not, the clock is set at each sample as live.
      clock = (position() ?? model.newestTime()) - DISPLAY_DELAY;
      clockBase = lastSampleAt;
      feedPast();
    }
  }
  if (change.track) loadTrack();
  if (change.sample || change.status) refreshStandings();
  refreshStatus();
});

connection.addEventListener('state', (event) => {
  link = event.detail.state;
  retryAt = event.detail.retryAt;
  if (link === 'open') everOpen = true;
  refreshStatus();
});

statusLine.addEventListener('click', () => connection.reconnectNow());

function frame(now) {
  if (past !== null) {
    if (past.playing) {
      past.position += ((now - past.at) / 1000) * speed;
      const edge = liveEdge();
      // Played up to the live session: it carries on from there.
      if (edge !== null && past.position >= edge - delay) goLive();
    }
    if (past !== null) {
      past.at = now;
      clock = past.position - DISPLAY_DELAY;
      clockBase = now;
      feedPast();
    }
  } else {
    advanceClock(now);
    if (position() !== null) feedPast();
  }
  const model = shown();
  const view = showsCars() ? model.view(clock).cars : [];
  const yellows = raceContextTexts(model).yellows;
  map.setYellows(yellows);
  scanner.setYellows(yellows);
  map.draw(view, showsCars());
  scanner.draw(view, model.session ? model.session.lapDistance : 0, showsCars());
  requestAnimationFrame(frame);
}

// The status line counts down and ages the data even when nothing arrives.
setInterval(refreshStatus, 1000);
setInterval(showTimeline, 250);
setInterval(loadAnalytics, POLL_INTERVAL);
requestAnimationFrame(frame);
connection.start();
loadHistoryIndex();
