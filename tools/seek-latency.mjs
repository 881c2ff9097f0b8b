// How soon the page shows a moment of the past after a seek on its timeline,
// in headless Chromium behind circuitcast-relay recording the stand-in's race
// (run SPEED times as fast, for MINUTES, so the recording holds many laps).
// Each round pauses the page at the live edge, then seeks a random moment of
// the recording (at least two minutes old) through the timeline's own entry
// point, the scrub bar's "input" event that a click on the bar raises, and
// then goes back to live with the timeline's "Live" button, the baseline: a
// redraw from data the page holds, no fetch.
//
// The time of each is taken inside the page, from just before the event to
// the first animation frame after a MutationObserver on the timeline and the
// standings saw the sought state: the timeline ready, its newest sample shown
// the one the relay recorded at or before that moment (worked out beforehand
// from GET /api/history; the standings are redrawn in the same task), or for
// the baseline the live mode with the live edge shown. Seeks whose stretches
// the page had not fetched yet ("cold") and the others are also given apart.
// Not part of the tests (tests/web/node_modules must exist: tools/setup.sh).
//
//   node tools/seek-latency.mjs [--build build] [--minutes 6] [--speed 4] [--seeks 100]

import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { TimingModel } from '../web/model.js';
import { STRETCH_SECONDS, stretchOf } from '../web/replay.js';
import { launchBrowser } from '../tests/web/browser.mjs';
import { RelayProcess, StandIn, sleep, waitFor } from '../tests/web/stack.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({
  options: {
    build: { type: 'string', default: 'build' },
    minutes: { type: 'string', default: '6' },
    speed: { type: 'string', default: '4' },
    seeks: { type: 'string', default: '100' },
    seed: { type: 'string', default: '1' },
  },
});
const build = path.resolve(root, values.build);
const minutes = Math.max(1, Number(values.minutes) || 6);
const seeks = Math.max(1, Math.round(Number(values.seeks) || 100));
const work = mkdtempSync(path.join(os.tmpdir(), 'circuitcast-seek-latency-'));

// Targets from a seeded generator, so two runs seek the same moments of equal recordings.
let state = Number(values.seed) >>> 0 || 1;
function random() {
  state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
  return state / 2 ** 32;
}

const standIn = new StandIn({
  simhost: path.join(build, 'simhost/circuitcast-simhost'),
  plugin: path.join(build, 'plugin/CircuitcastPlugin.so'),
  trackgen: path.join(build, 'tools/trackgen/circuitcast-trackgen'),
}, path.join(work, 'standin'), ['--speed', String(values.speed), '--laps', '500', '--pit-stint', '5']);
const relay = new RelayProcess(path.join(build, 'relay/circuitcast-relay'), path.join(work, 'relay'));
let chrome;

// The recording's stretches as read back, closed ones kept.
const stretches = new Map();
async function stretch(n) {
  if (stretches.has(n)) return stretches.get(n);
  const response = await fetch(new URL(`api/history?stretch=${n}`, relay.url));
  if (response.status === 404) return [];
  if (!response.ok) throw new Error(`stretch ${n}: HTTP ${response.status}`);
  const body = await response.json();
  if (body.closed) stretches.set(n, body.messages);
  return body.messages;
}

/** The newest sample the relay recorded at or before `time`. */
async function recordedAt(time) {
  const model = new TimingModel();
  for (const n of [stretchOf(time) - 1, stretchOf(time)]) {
    if (n < 0) continue;
    for (const message of await stretch(n)) if (message.time <= time) model.apply(message);
  }
  return model.newestTime();
}

/** Runs `act` (a string naming what to do) in the page and resolves with the
 *  ms from just before it to the first frame after `done` held. */
function timed(page, act, arg) {
  return page.evaluate((act, arg) => new Promise((resolve, reject) => {
    const timeline = document.getElementById('timeline');
    const standings = document.getElementById('standings');
    const done = act === 'seek'
      ? () => timeline.dataset.mode === 'past' && timeline.dataset.ready === 'true' &&
          timeline.dataset.position === String(arg.target) && timeline.dataset.shown === String(arg.expected)
      : () => timeline.dataset.mode === 'live' && timeline.dataset.shown === timeline.dataset.live;
    let settled = false;
    const observer = new MutationObserver(() => {
      if (settled || !done()) return;
      settled = true;
      observer.disconnect();
      const seen = performance.now();
      requestAnimationFrame(() => resolve({ seen: seen - start, frame: performance.now() - start }));
    });
    observer.observe(timeline, { attributes: true, subtree: true, childList: true, characterData: true });
    observer.observe(standings, { attributes: true, subtree: true, childList: true, characterData: true });
    setTimeout(() => {
      if (settled) return;
      observer.disconnect();
      reject(new Error(`${act} ${JSON.stringify(arg)} not shown after 10 s: ${JSON.stringify(timeline.dataset)}`));
    }, 10000);
    const start = performance.now();
    if (act === 'seek') {
      const scrub = timeline.querySelector('[data-act="scrub"]');
      scrub.value = String(arg.target);
      scrub.dispatchEvent(new Event('input'));
    } else {
      timeline.querySelector('[data-act="live"]').click();
    }
    // Shown already (the state did not change): no mutation will come.
    if (!settled && done()) {
      settled = true;
      observer.disconnect();
      const seen = performance.now();
      requestAnimationFrame(() => resolve({ seen: seen - start, frame: performance.now() - start }));
    }
  }), act, arg);
}

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

function summary(label, list) {
  const sorted = [...list].sort((a, b) => a - b);
  const f = (x) => x.toFixed(1).padStart(7);
  return `seek-latency: ${label.padEnd(28)} n=${String(sorted.length).padStart(3)}  p50 ${f(percentile(sorted, 50))} ms  ` +
    `p99 ${f(percentile(sorted, 99))} ms  max ${f(sorted[sorted.length - 1] ?? NaN)} ms`;
}

try {
  standIn.generateTrack();
  await standIn.start();
  await relay.start(standIn.port);
  chrome = await launchBrowser();
  const page = await chrome.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setViewport({ width: 1280, height: 800 });
  console.log(`seek-latency: recording ${minutes} min of the stand-in at ${values.speed}x`);
  await sleep(minutes * 60 * 1000);
  await page.goto(relay.url, { waitUntil: 'load', timeout: 60000 });
  const isLive = () => page.evaluate(() => {
    const t = document.getElementById('timeline');
    return t.dataset.mode === 'live' && t.dataset.live !== '' && document.querySelectorAll('#standings tbody tr').length >= 20;
  });
  await waitFor('the page to show the live race', isLive, 60);
  const index = await relay.json('api/history');
  const first = index.first;
  const live = () => page.evaluate(() => Number(document.getElementById('timeline').dataset.live));
  console.log(`seek-latency: recording from ${first.toFixed(0)} s to ${(await live()).toFixed(0)} s of session time`);

  const fetched = new Set(); // stretches the page has asked for
  const cold = [];
  const warm = [];
  const back = [];
  const all = [];
  for (let i = 0; i < seeks; i++) {
    // Paused at the live edge first, as a viewer who stops the race and then picks a moment.
    await page.$eval('#timeline [data-act="play"]', (el) => el.click());
    await waitFor('the page to pause', () => page.evaluate(() => document.getElementById('timeline').dataset.mode === 'past'), 10, 20);
    const edge = await live();
    // A moment at least two minutes old, as the scrub bar's step rounds it.
    const latest = edge - 120;
    const target = await page.$eval('#timeline [data-act="scrub"]', (scrub, wanted) => {
      scrub.value = String(wanted);
      return Number(scrub.value);
    }, first + random() * (latest - first));
    const expected = await recordedAt(target);
    const needed = [stretchOf(target) - 1, stretchOf(target)].filter((n) => n >= stretchOf(first));
    const isCold = needed.some((n) => !fetched.has(n));
    for (const n of needed) fetched.add(n);
    const seek = await timed(page, 'seek', { target, expected });
    (isCold ? cold : warm).push(seek.frame);
    all.push(seek.frame);
    back.push((await timed(page, 'live')).frame);
  }
  console.log(`seek-latency: ${seeks} seeks, click to the first frame showing the state (${STRETCH_SECONDS} s stretches)`);
  console.log(summary('seek (all)', all));
  console.log(summary('  seek, stretch not held', cold));
  console.log(summary('  seek, stretch held', warm));
  console.log(summary('back to live (baseline)', back));
  const ratio = percentile([...all].sort((a, b) => a - b), 50) / percentile([...back].sort((a, b) => a - b), 50);
  console.log(`seek-latency: ratio p50 seek / back to live ${ratio.toFixed(2)}; within 300 ms: ` +
    `${all.filter((t) => t <= 300).length} of ${all.length}; load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);
  if (errors.length > 0) console.log(`seek-latency: page errors: ${errors.join('; ')}`);
} finally {
  await chrome?.close();
  await relay.stop();
  await standIn.stop();
  rmSync(work, { recursive: true, force: true });
}
