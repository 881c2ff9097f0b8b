// Wires the page together: messages from the relay go into the model; each new
// sample sets the display clock 3 s behind it and refreshes the standings;
// every animation frame advances the clock with real time and draws the map
// and the scanner from the cars blended to it. The race analytics are polled
// for the laps not held yet and feed the standings' colours, the lap history
// of the followed car and the race chart.

import { POLL_INTERVAL, RaceLog } from './analytics.js';
import { RaceChart } from './chart.js';
import { RelayConnection } from './connection.js';
import { LapHistory } from './history.js';
import { TrackMap } from './map.js';
import { DISPLAY_DELAY, TimingModel } from './model.js';
import { Scanner } from './scanner.js';
import { Standings, standingsTexts } from './standings.js';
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
let chartMode = 'gap';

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

function showAnalytics() {
  chart.setData(raceLog.chart(chartMode));
  chart.setSelected(map.followed);
  history.update(map.followed === -1 ? null : raceLog.history(map.followed));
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
  return model.valid && clock !== null;
}

function refreshStandings() {
  advanceClock(performance.now());
  standings.update(standingsTexts(model, clock, raceLog));
}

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
  const change = model.apply(event.detail);
  if (change === null) return;
  if (change.newSession) {
    // A car number of the old session means nothing in the new one, and its
    // clock runs on another time line.
    followCar(-1);
    clock = null;
    lastSampleAt = null;
    loadAnalytics();
  }
  if (change.sample) {
    clock = model.newestTime() - DISPLAY_DELAY;
    clockBase = performance.now();
    lastSampleAt = clockBase;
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
  advanceClock(now);
  const view = showsCars() ? model.view(clock).cars : [];
  map.draw(view, showsCars());
  scanner.draw(view, model.session ? model.session.lapDistance : 0, showsCars());
  requestAnimationFrame(frame);
}

// The status line counts down and ages the data even when nothing arrives.
setInterval(refreshStatus, 1000);
setInterval(loadAnalytics, POLL_INTERVAL);
requestAnimationFrame(frame);
connection.start();
