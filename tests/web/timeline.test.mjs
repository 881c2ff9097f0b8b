// The page's timeline in headless Chromium, behind circuitcast-relay that
// follows the simulator stand-in and records it: a jump back to the start of
// lap 3 shows the standings the relay recorded then (read back through
// GET /api/history), a 30 s delay shows what the relay had 30 s earlier and is
// remembered by the browser, "back to live" returns, and a second browser is
// not moved by the first. The stand-in runs eight times as fast so laps come
// within seconds; every case leaves both pages live.
//   node timeline.test.mjs --simhost P --plugin P --trackgen P --relay P --work DIR

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { TimingModel } from '../../web/model.js';
import { RelayProcess, StandIn, waitFor } from './stack.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
if (!existsSync(path.join(here, 'node_modules', 'puppeteer-core'))) {
  console.error('tests/web/node_modules is missing: run tools/setup.sh (it installs puppeteer-core there)');
  process.exit(1);
}
const { launchBrowser } = await import('./browser.mjs');

const { values: options } = parseArgs({
  options: {
    simhost: { type: 'string' },
    plugin: { type: 'string' },
    trackgen: { type: 'string' },
    relay: { type: 'string' },
    work: { type: 'string' },
  },
});
for (const name of ['simhost', 'plugin', 'trackgen', 'relay', 'work']) {
  if (!options[name]) throw new Error(`--${name} is required`);
}

const CARS = 20;
const DELAY = 30;

let standIn;
let relay;
let chrome;
let page;
let other; // the second browser: a context of its own, storage included
const pageErrors = [];

/** The timeline's state and the standings of `p`, read in one go. */
function shownOn(p) {
  return p.evaluate(() => {
    const timeline = document.getElementById('timeline');
    const number = (text) => (text === '' || text === undefined ? null : Number(text));
    return {
      mode: timeline.dataset.mode,
      position: number(timeline.dataset.position),
      live: number(timeline.dataset.live),
      shown: number(timeline.dataset.shown),
      ready: timeline.dataset.ready === 'true',
      when: timeline.querySelector('[data-field="when"]').textContent,
      names: [...document.querySelectorAll('#standings .table tbody tr .col-name')].map((td) => td.textContent),
      laps: document.querySelector('#standings [data-field="laps"]').textContent,
    };
  });
}

/** The relay's recording at session time `time`: the standings order (by
 *  place) and leader's laps of the newest sample at or before it, read back
 *  through GET /api/history. */
async function recordedAt(time) {
  const model = new TimingModel();
  const stretch = Math.floor(time / 60);
  for (const n of [stretch - 1, stretch]) {
    if (n < 0) continue;
    const response = await fetch(new URL(`api/history?stretch=${n}`, relay.url));
    if (response.status === 404) continue;
    if (!response.ok) throw new Error(`stretch ${n}: HTTP ${response.status}`);
    for (const message of (await response.json()).messages) if (message.time <= time) model.apply(message);
  }
  const byPlace = model.newest().byPlace.filter((car) => car !== undefined);
  return { time: model.newestTime(), names: byPlace.map((car) => car.name), leaderLaps: byPlace[0]?.laps };
}

function click(p, selector) {
  return p.$eval(selector, (el) => el.click());
}

/** Types `value` into the timeline's input `act` and commits it. */
function enter(p, act, value) {
  return p.$eval(`#timeline [data-act="${act}"]`, (input, value) => {
    input.value = String(value);
    input.dispatchEvent(new Event('change'));
  }, value);
}

async function backToLive(p) {
  await enter(p, 'delay', 0);
  await click(p, '#timeline [data-act="live"]');
  await waitFor('the page to be live again', async () => (await shownOn(p)).mode === 'live', 20);
}

/** `p` shows the live session: live mode, its position the newest sample. */
async function isLive(p) {
  const state = await shownOn(p);
  return state.mode === 'live' && state.position === state.live && state.shown === state.live && state.names.length === CARS;
}

before(async () => {
  rmSync(options.work, { recursive: true, force: true });
  mkdirSync(options.work, { recursive: true });
  standIn = new StandIn(options, path.join(options.work, 'standin'), ['--speed', '8', '--rate', '4', '--pit-stint', '2']);
  standIn.generateTrack();
  await standIn.start();
  relay = new RelayProcess(options.relay, path.join(options.work, 'relay'));
  await relay.start(standIn.port);
  chrome = await launchBrowser();
  page = await chrome.browser.newPage();
  other = await (await chrome.browser.createBrowserContext()).newPage();
  for (const p of [page, other]) {
    p.on('pageerror', (error) => pageErrors.push(String(error)));
    await p.setViewport({ width: 1280, height: 800 });
    await p.goto(relay.url, { waitUntil: 'load', timeout: 60000 });
  }
  for (const p of [page, other]) await waitFor('the page to show the live race', () => isLive(p), 60);
});

after(async () => {
  await chrome?.close();
  await relay?.stop();
  await standIn?.stop();
});

describe('the page timeline behind the recording relay', () => {
  it('jumps back to the start of lap 3 and shows the standings recorded then; the other browser stays live', async () => {
    // Lap 3 begins when the first car completes lap 2.
    const start = await waitFor('a car to complete lap 2', async () => {
      const times = (await relay.json('api/analytics')).cars.flatMap((car) =>
        car.laps.filter((lap) => lap.lap === 2).map((lap) => lap.at));
      return times.length > 0 && Math.min(...times);
    }, 150, 500);
    try {
      await click(page, '#timeline [data-act="play"]');
      await waitFor('the page to pause', async () => (await shownOn(page)).mode === 'past', 10);
      // The page polls the analytics every few seconds: it may not know of lap 2 yet.
      const shown = await waitFor('the page at the start of lap 3', async () => {
        await enter(page, 'lap', 3);
        const state = await shownOn(page);
        // The start is taken up to the next millisecond, as the samples' times are. The
        // page may have been paused right there before it knew of the lap: the jump must
        // have been made (no word that the lap has not begun).
        return state.mode === 'past' && state.position >= start && state.position - start <= 0.001 && state.ready &&
          state.names.length === CARS && /^Paused /.test(state.when) && state;
      }, 30, 500);
      const recorded = await recordedAt(shown.position);
      assert.equal(shown.shown, recorded.time, 'the newest sample shown is the one recorded at that moment');
      assert.deepEqual(shown.names, recorded.names);
      assert.equal(shown.laps, `${recorded.leaderLaps} / 30`);
      // A jump made right as lap 2 ended sits at the live edge until the next sample.
      await waitFor('the live session to move past that moment', async () =>
        (await shownOn(page)).live > shown.position, 20);
      // The sample that saw lap 2 end is the one shown: the leader has completed it.
      assert.equal(recorded.leaderLaps, 2);

      // No lap from after that moment: the leader's lap history ends before lap 3.
      await page.$eval('#standings .table tbody tr:nth-child(1)', (tr) => tr.click());
      const laps = await waitFor('the leader\'s lap history', () => page.$$eval('.history tbody tr .h-lap',
        (tds) => tds.length > 0 && tds.map((td) => parseInt(td.textContent, 10))), 20);
      assert.ok(Math.max(...laps) <= 2, `laps shown: ${laps}`);
      await page.$eval('#map', (canvas) => canvas.dispatchEvent(new MouseEvent('click')));

      // Paused: the standings stay as they were while the race goes on.
      await waitFor('the live session to move on', async () => (await shownOn(page)).live > shown.live + 4, 20);
      const still = await shownOn(page);
      assert.deepEqual([still.position, still.shown, still.names], [shown.position, shown.shown, shown.names]);

      // The other browser was never moved.
      assert.ok(await isLive(other), JSON.stringify(await shownOn(other)));
      const before = (await shownOn(other)).live;
      await waitFor('the other browser to go on live', async () => (await isLive(other)) && (await shownOn(other)).live > before, 20);
    } finally {
      await backToLive(page);
    }
    assert.ok(await isLive(page));
  });

  it('plays the past on from a skip back', async () => {
    try {
      await page.$eval('#timeline [data-act="speed"]', (select) => {
        select.value = '2';
        select.dispatchEvent(new Event('change'));
      });
      await click(page, '#timeline [data-skip="-60"]');
      const first = await waitFor('the page a minute back', async () => {
        const state = await shownOn(page);
        return state.mode === 'past' && state.ready && state.shown !== null && state;
      }, 20);
      assert.ok(first.live - first.position > 40, JSON.stringify(first));
      assert.match(first.when, /^Replay .* 2x$/);
      // Playing: the moment shown moves on, with the samples recorded for it.
      const later = await waitFor('the replay to move on', async () => {
        const state = await shownOn(page);
        return state.mode === 'past' && state.ready && state.shown > first.shown + 4 && state;
      }, 30);
      const recorded = await recordedAt(later.shown);
      assert.equal(recorded.time, later.shown);
    } finally {
      await page.$eval('#timeline [data-act="speed"]', (select) => {
        select.value = '1';
        select.dispatchEvent(new Event('change'));
      });
      await backToLive(page);
    }
  });

  it(`shows the live session ${DELAY} s behind, remembered by the browser, and goes live again`, async () => {
    try {
      await enter(page, 'delay', DELAY);
      const state = await waitFor(`the page ${DELAY} s behind`, async () => {
        const s = await shownOn(page);
        return s.mode === 'delay' && s.ready && s.live - s.position === DELAY && s.shown !== null &&
          s.position - s.shown < 5 && s;
      }, 30, 300);
      assert.match(state.when, new RegExp(`${DELAY} s`));
      // What the page shows is what the relay had then.
      const recorded = await recordedAt(state.shown);
      assert.equal(recorded.time, state.shown);
      assert.deepEqual(state.names, recorded.names);
      const session = await relay.json('api/session');
      assert.ok(Math.abs(session.time - state.live) < 10, `relay at ${session.time}, page's live edge ${state.live}`);

      // A page opened again keeps the delay; the other browser never had it.
      await page.reload({ waitUntil: 'load', timeout: 60000 });
      await waitFor('the reloaded page behind by the delay', async () => {
        const s = await shownOn(page);
        return s.mode === 'delay' && s.live - s.position === DELAY && s.names.length === CARS;
      }, 40);
      assert.equal(await page.$eval('#timeline [data-act="delay"]', (input) => input.value), String(DELAY));
      assert.ok(await isLive(other));
    } finally {
      await backToLive(page);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem('circuitcast.delay')), '0');
  });

  it('fits a phone\'s width with the timeline', async () => {
    try {
      await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
      const fit = await waitFor('the narrow layout', () => page.evaluate(() => {
        const timeline = document.getElementById('timeline');
        const scrub = timeline.querySelector('[data-act="scrub"]');
        return timeline.clientWidth <= 390 && {
          page: document.documentElement.scrollWidth,
          scrub: scrub.clientWidth,
          height: timeline.offsetHeight,
        };
      }), 10);
      assert.ok(fit.page <= 390, `page ${fit.page} px wide`);
      assert.ok(fit.scrub > 200, `the timeline's bar ${fit.scrub} px`);
      assert.ok(fit.height < 140, `the timeline ${fit.height} px high`);
    } finally {
      await page.setViewport({ width: 1280, height: 800 });
    }
  });

  it('raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});
