// The live-timing page in headless Chromium, served by circuitcast-relay that
// follows the simulator stand-in: standings against the relay's own session
// data, the map's pixels, following a car, the race analytics (coloured bests,
// pit stops and stints, a car's lap history, the race chart's pixels), and the
// page's words when the simulator or the relay goes away and comes back. The
// stand-in runs four times as fast with stops every few laps, so laps and
// stops happen within the test. A second stack runs the stand-in's scripted
// multi-class race, short and fast, for the race context: the class column and
// filter, the banner through the full-course yellow and the race-control feed;
// a third runs it behind a server built before the race context, where the
// page says the context is not available and shows the race as before.
//   node page.test.mjs --simhost P --plugin P --trackgen P --relay P --work DIR [--screenshot PNG]

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { classColour } from '../../web/classes.js';
import { FOLLOW_RING_RADIUS } from '../../web/map.js';
import { ContextlessServer, RelayProcess, StandIn, TRACK, waitFor } from './stack.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
if (!existsSync(path.join(here, 'node_modules', 'puppeteer-core'))) {
  console.error('tests/web/node_modules is missing: run tools/setup.sh (it installs puppeteer-core there)');
  process.exit(1);
}
const { PAINT, fitRing, launchBrowser, readCanvas } = await import('./browser.mjs');

const { values: options } = parseArgs({
  options: {
    simhost: { type: 'string' },
    plugin: { type: 'string' },
    trackgen: { type: 'string' },
    relay: { type: 'string' },
    work: { type: 'string' },
    screenshot: { type: 'string' },
  },
});
for (const name of ['simhost', 'plugin', 'trackgen', 'relay', 'work']) {
  if (!options[name]) throw new Error(`--${name} is required`);
}

const CARS = 20;
const DESKTOP = { width: 1280, height: 800 };

let standIn;
let relay;
let chrome;
let page;
const pageErrors = [];

/** What the status line says: {state, text}. */
function status() {
  return page.$eval('#status', (el) => ({ state: el.dataset.state, text: el.textContent }));
}

/** The standings rows as shown: position, car number, name, pit column. */
function rows() {
  return page.$$eval('#standings .table tbody tr', (trs) =>
    trs.map((tr) => ({
      pos: tr.querySelector('.col-pos').textContent,
      no: tr.querySelector('.col-no').textContent,
      name: tr.querySelector('.col-name').textContent,
      slot: Number(tr.dataset.slot),
      followed: tr.classList.contains('followed'),
    })),
  );
}

function mapPixels() {
  return readCanvas(page, '#map', PAINT, 20);
}

function distance(a, b) {
  return Math.hypot(a.x - b.x, a.y - b.y);
}

/** Waits until the leader's disc on the map has moved away from where it was
 *  first seen. The leader is drawn above every car but a followed one, and no
 *  car is followed here, so its disc is whole. */
async function leaderMoves(what) {
  const first = await waitFor('the leader on the map', async () => {
    const leader = (await mapPixels()).leader;
    return leader.count > 50 && leader;
  }, 40);
  return waitFor(what, async () => {
    const now = (await mapPixels()).leader;
    return now.count > 50 && distance(first, now) > 2;
  }, 40);
}

/** The follow ring fitted as a circle (its centre and radius, not the centroid
 *  of the pixels one can see) and how far its centre lies from the map's; null
 *  while there is none. */
async function followRing() {
  const ring = await fitRing(page, '#map', PAINT.followRing);
  if (ring.x === null) return null;
  const size = await page.$eval('#map', (canvas) => ({ width: canvas.clientWidth, height: canvas.clientHeight }));
  return { ...ring, offCentre: Math.hypot(ring.x - size.width / 2, ring.y - size.height / 2) };
}

/** A ring of the page's size around the map's centre. */
function centred(ring) {
  return ring !== null && ring.offCentre < 1.5 && Math.abs(ring.radius - FOLLOW_RING_RADIUS) < 1.5;
}

/** The whole track again and no car followed, as every case starts. */
async function unfollow() {
  await page.evaluate(() => document.getElementById('map').dispatchEvent(new MouseEvent('click')));
  await waitFor('no car to be followed', async () =>
    (await page.$eval('#map', (canvas) => canvas.dataset.follow ?? '-1')) === '-1' &&
    (await rows()).every((r) => !r.followed), 10);
}

/** The race chart in gap mode, as the page opens. */
function chartInGapMode() {
  return page.evaluate(() => document.querySelector('.chart [data-mode="gap"]').click());
}

before(async () => {
  rmSync(options.work, { recursive: true, force: true });
  mkdirSync(options.work, { recursive: true });
  standIn = new StandIn(options, path.join(options.work, 'standin'), ['--speed', '4', '--pit-stint', '2']);
  standIn.generateTrack();
  await standIn.start();
  relay = new RelayProcess(options.relay, path.join(options.work, 'relay'));
  await relay.start(standIn.port);
  chrome = await launchBrowser();
  page = await chrome.browser.newPage();
  // Uncaught exceptions only: the browser itself logs every failed connection
  // attempt while the relay is down, as it should.
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.setViewport(DESKTOP);
  await page.goto(relay.url, { waitUntil: 'load', timeout: 60000 });
});

after(async () => {
  await chrome?.close();
  await relay?.stop();
  await standIn?.stop();
});

describe('live-timing page behind the relay', () => {
  it('shows the stand-in race live', async () => {
    await waitFor('the page to show a live race', async () => (await status()).state === 'live' && (await rows()).length === CARS, 60);
    const header = await page.$$eval('#standings [data-field]', (els) =>
      Object.fromEntries(els.map((el) => [el.dataset.field, el.textContent])));
    assert.equal(header.track, TRACK);
    assert.equal(header.session, 'Race');
    assert.match(header.laps, /^\d+ \/ 30$/);
    const headings = await page.$$eval('#standings thead th', (ths) => ths.map((th) => th.textContent));
    assert.deepEqual(headings.slice(3, 7), ['Class', 'Gap', 'Interval', 'Best']);
  });

  it('lists every car of the session in its order', async () => {
    // The page shows the field 3 s behind the newest data, so its order is
    // compared with the orders the relay served over the last few seconds.
    const served = [];
    let shown = [];
    await waitFor('the standings to match an order the relay served', async () => {
      const session = await relay.json('api/session');
      const byPlace = [...session.cars].sort((a, b) => a.place - b.place);
      served.push({ at: Date.now(), names: byPlace.map((c) => c.name), slots: byPlace.map((c) => String(c.slot)) });
      shown = await rows();
      const recent = served.filter((s) => Date.now() - s.at < 8000);
      return recent.some((s) => s.names.join('\n') === shown.map((r) => r.name).join('\n') &&
        s.slots.join() === shown.map((r) => r.no).join());
    }, 40, 500);
    const latest = served[served.length - 1];
    assert.equal(shown.length, latest.names.length);
    assert.deepEqual(shown.map((r) => r.name).sort(), [...latest.names].sort());
    assert.ok(shown.every((r) => r.name.length > 0));
    assert.deepEqual(shown.map((r) => r.pos), shown.map((_, i) => String(i + 1)));
  });

  it('draws the road and the cars on the map and the scanner', async () => {
    const map = await waitFor('the road and the cars on the map', async () => {
      const pixels = await mapPixels();
      return pixels.road.share > 0.01 && pixels.leader.count > 100 && pixels.ai.count + pixels.human.count > 400 && pixels;
    }, 40);
    // A car disc lies on the road: the leader is drawn where the road is.
    assert.ok(map.leader.x > 0 && map.leader.x < map.width && map.leader.y > 0 && map.leader.y < map.height);
    const scanner = await readCanvas(page, '#scanner', PAINT);
    assert.ok(scanner.leader.count > 100, `leader on the scanner: ${JSON.stringify(scanner.leader)}`);
  });

  it('moves a car between two frames a second apart', async () => {
    await leaderMoves('the leader to move on the map');
    if (options.screenshot) await page.screenshot({ path: options.screenshot });
  });

  it('follows the car of a clicked row, and shows the whole track after a click on the map', async () => {
    const whole = await mapPixels();
    const chosen = (await rows())[4];
    try {
      // By its car, not by its row, and in one task of the page: a mouse click
      // at the row's place can land on another car when the order changes
      // between finding the row and pressing the button.
      await page.$eval(`#standings .table tbody tr[data-slot="${chosen.slot}"]`, (tr) => tr.click());
      // The followed car is drawn above the others, so its ring is whole
      // wherever the rest of the field happens to be.
      await waitFor('the map to centre on the chosen car', async () => centred(await followRing()), 20);
      const marked = (await rows()).filter((r) => r.followed);
      assert.deepEqual(marked.map((r) => r.slot), [chosen.slot]);
      // The car moves on (the road shifts under it) and stays in the middle.
      const road = (await mapPixels()).road;
      const moved = await waitFor('the followed car to move on', async () => {
        const now = await mapPixels();
        return distance(now.road, road) > 3 && { ring: await followRing() };
      }, 60);
      assert.ok(centred(moved.ring), `still centred: ${JSON.stringify(moved.ring)}`);

      await page.click('#map');
      await waitFor('the whole track again', async () => (await mapPixels()).followRing.count === 0, 20);
      const again = await mapPixels();
      assert.ok(Math.abs(again.road.share / whole.road.share - 1) < 0.25, `road ${again.road.share} vs ${whole.road.share}`);
      assert.ok((await rows()).every((r) => !r.followed));
    } finally {
      await unfollow();
    }
  });

  it('colours bests, counts pit stops and stints, and shows the lap history and race chart of a car', async () => {
    try {
      await bestsStopsHistoryAndChart();
    } finally {
      await chartInGapMode();
      await unfollow();
    }
  });

  it('says the data is stale when the simulator is killed, and goes live again when it returns', async () => {
    try {
      await standIn.kill();
      const stale = await waitFor('the page to say the data is stale', async () => {
        const s = await status();
        return s.state === 'stale' && s;
      }, 30);
      assert.match(stale.text, /stale/i);
      assert.equal((await rows()).length, CARS, 'the last data stays on show');

      await standIn.start();
      await waitFor('the page to go live again', async () => (await status()).state === 'live', 60);
      await leaderMoves('the cars to move again');
      assert.equal((await rows()).length, CARS);
    } finally {
      if (!standIn.running) await standIn.start();
    }
  });

  it('says the relay is unreachable when it is killed, and reconnects when it is back', async () => {
    try {
      await relay.kill();
      const down = await waitFor('the page to say the relay is unreachable', async () => {
        const s = await status();
        return s.state === 'unreachable' && s;
      }, 30);
      assert.match(down.text, /unreachable/i);
      assert.equal((await rows()).length, CARS, 'the last data stays on show');

      await relay.start(standIn.port);
      await waitFor('the page to reconnect by itself', async () => (await status()).state === 'live', 60);
      await leaderMoves('the cars to move after reconnecting');
    } finally {
      if (!relay.running) await relay.start(standIn.port);
    }
  });

  it("fits a phone's width", async () => {
    try {
      await page.setViewport({ width: 375, height: 812, isMobile: true, hasTouch: true });
      const fit = await waitFor('the narrow layout', () =>
        page.evaluate(() => {
          const table = document.querySelector('#standings .table');
          const map = document.getElementById('map');
          return map.clientWidth <= 375 && {
            page: document.documentElement.scrollWidth,
            table: table.scrollWidth - table.clientWidth,
            map: map.clientWidth,
            names: [...document.querySelectorAll('#standings tbody .col-name')].every((td) => td.offsetWidth > 60),
          };
        }), 10);
      assert.ok(fit.page <= 375, `page ${fit.page} px wide`);
      assert.equal(fit.table, 0, 'the standings fit without scrolling sideways');
      assert.ok(fit.map > 300);
      assert.ok(fit.names, 'every name has room');
    } finally {
      await page.setViewport(DESKTOP);
    }
  });

  it('leaves the relay and the stand-in to stop cleanly', async () => {
    // A sanitizer's report in either ends it with another status.
    assert.deepEqual(await relay.stop(), { code: 0, signal: null });
    assert.deepEqual(await standIn.stop(), { code: 0, signal: null });
  });

  it('raised no script errors', () => {
    assert.deepEqual(pageErrors, []);
  });
});

/** The analytics on the page: coloured bests, pit stop and stint columns, a
 *  car's lap history and the race chart in both modes. */
async function bestsStopsHistoryAndChart() {
  // Every car's first lap is its own best, one of them the session's.
  await waitFor('purple and green cells in the standings', async () => {
    const counts = await page.$$eval('#standings .table tbody', ([tbody]) => ({
      sb: tbody.querySelectorAll('td.sb').length,
      pb: tbody.querySelectorAll('td.pb').length,
    }));
    return counts.sb >= 1 && counts.pb >= 1;
  }, 90);
  const stintColumns = () => page.$$eval('#standings .table tbody tr', (trs) =>
    trs.map((tr) => ({ stops: tr.querySelector('.col-stops').textContent, stint: tr.querySelector('.col-stint').textContent })));
  await waitFor('a pit stop counted in the standings', async () =>
    (await stintColumns()).some((r) => Number(r.stops) >= 1), 90);
  const columns = await stintColumns();
  assert.ok(columns.every((r) => /^\d+$/.test(r.stops) && (/^\d+$/.test(r.stint) || r.stint === 'Pit')), JSON.stringify(columns));

  const background = { background: [0x15, 0x19, 0x1e], highlight: [0xff, 0xb0, 0x00] };
  const drawn = await waitFor('lines on the race chart', async () => {
    const pixels = await readCanvas(page, '#chart', background);
    return pixels.background.share < 0.97 && pixels;
  }, 20);
  assert.equal(drawn.highlight.count, 0, 'no car picked out before one is chosen');

  // The leader has completed laps: its history lists them, newest first.
  await page.click('#standings .table tbody tr:nth-child(1)');
  const chosen = await waitFor('a followed row', async () => (await rows()).find((r) => r.followed), 10);
  const history = await waitFor('the lap history of the chosen car', async () => {
    const shown = await page.$eval('.history', (el) => ({
      name: el.querySelector('[data-field="history-car"]').textContent,
      laps: [...el.querySelectorAll('tbody tr')].map((tr) => parseInt(tr.querySelector('.h-lap').textContent, 10)),
      coloured: el.querySelectorAll('tbody td.sb, tbody td.pb').length,
    }));
    return shown.laps.length >= 1 && shown;
  }, 20);
  assert.equal(history.name, chosen.name);
  assert.deepEqual(history.laps, [...history.laps].sort((a, b) => b - a));
  assert.ok(history.coloured >= 1, 'its best lap and sectors are coloured');
  const served = (await relay.json('api/analytics')).cars.find((c) => c.name === chosen.name);
  assert.ok(served.laps.length >= history.laps.length - 1, 'the relay serves the laps the page shows');

  // The chosen car's line stands out in the accent colour, in both charts.
  const trace = await waitFor('the chosen car picked out on the chart', async () => {
    const pixels = await readCanvas(page, '#chart', background);
    return pixels.highlight.count > 50 && pixels;
  }, 10);
  await page.click('.chart [data-mode="place"]');
  const lapChart = await waitFor('the lap chart', async () => {
    const pixels = await readCanvas(page, '#chart', background);
    return pixels.highlight.count > 50 && pixels.background.count !== trace.background.count && pixels;
  }, 10);
  assert.ok(lapChart.background.share < 0.97);
  assert.equal(await page.$eval('.chart [data-mode="place"]', (b) => b.getAttribute('aria-pressed')), 'true');
  await page.click('.chart [data-mode="gap"]');

  // The whole track again: nobody is followed, the history asks for a car.
  await page.click('#map');
  await waitFor('the lap history to be empty again', () =>
    page.$eval('.history', (el) => el.querySelectorAll('tbody tr').length === 0), 10);
}

// ---------------------------------------------------------------------------
// The race context: a short scripted multi-class race, quick enough that its
// full-course yellow comes and goes within the test.
// ---------------------------------------------------------------------------

describe('race context on the page behind the relay', () => {
  let classIn;
  let classRelay;
  let classPage;
  const errors = [];
  // What the relay said of the phase beside the banner the page showed, from
  // the start, so the yellow period is seen whenever it comes.
  const phases = [];
  let watching = true;
  let watcher = null;

  /** The rows as shown: position, name, class, the class cell's colour, gap. */
  function classRows() {
    return classPage.$$eval('#standings .table tbody tr', (trs) =>
      trs.map((tr) => {
        const cell = tr.querySelector('.col-class');
        return {
          pos: tr.querySelector('.col-pos').textContent,
          name: tr.querySelector('.col-name').textContent,
          carClass: cell.textContent,
          colour: cell.style.getPropertyValue('--class-colour'),
          gap: tr.querySelector('.col-gap').textContent,
        };
      }),
    );
  }

  function banner() {
    return classPage.$eval('#phase-banner', (el) => ({ hidden: el.hidden, text: el.textContent, phase: el.dataset.phase }));
  }

  function chooseClass(name) {
    return classPage.$eval('#class-filter', (select, value) => {
      select.value = value;
      select.dispatchEvent(new Event('change'));
    }, name);
  }

  before(async () => {
    const dir = path.join(options.work, 'classes');
    classIn = new StandIn(options, path.join(dir, 'standin'), ['--classes', '3', '--laps', '3', '--speed', '4']);
    classIn.generateTrack();
    await classIn.start();
    classRelay = new RelayProcess(options.relay, path.join(dir, 'relay'));
    await classRelay.start(classIn.port);
    chrome ??= await launchBrowser();
    classPage = await chrome.browser.newPage();
    classPage.on('pageerror', (error) => errors.push(String(error)));
    await classPage.setViewport(DESKTOP);
    // One class asked for by the address.
    await classPage.goto(`${classRelay.url}?class=GT3`, { waitUntil: 'load', timeout: 60000 });
    watcher = (async () => {
      while (watching) {
        try {
          const session = await classRelay.json('api/session');
          phases.push({ phase: session.phase, banner: await banner() });
        } catch (error) {
          // The page or relay is going away at the end.
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    })();
  });

  after(async () => {
    watching = false;
    await watcher;
    await classPage?.close();
    await classRelay?.stop();
    await classIn?.stop();
  });

  it('filters one class by the address and by the control, with places in the class and its colour', async () => {
    const gt3 = await waitFor('the GT3 cars alone', async () => {
      const shown = await classRows();
      return shown.length > 0 && shown.length < CARS && shown.every((r) => r.carClass === 'GT3') && shown;
    }, 60);
    assert.deepEqual(gt3.map((r) => r.pos), gt3.map((_, i) => String(i + 1)), 'places within the class');
    assert.ok(gt3.every((r) => r.colour === classColour('GT3')));
    assert.equal(await classPage.$eval('#class-filter', (select) => select.value), 'GT3');

    await chooseClass('');
    const all = await waitFor('every car again', async () => {
      const shown = await classRows();
      return shown.length === CARS && shown;
    }, 20);
    assert.deepEqual(new Set(all.map((r) => r.carClass)), new Set(['Hypercar', 'LMP2', 'GT3']));
    assert.ok(all.every((r) => r.colour === classColour(r.carClass)));
    assert.equal(new URL(classPage.url()).searchParams.get('class'), null);

    await chooseClass('LMP2');
    const lmp2 = await waitFor('the LMP2 cars alone', async () => {
      const shown = await classRows();
      return shown.length > 0 && shown.every((r) => r.carClass === 'LMP2') && shown;
    }, 20);
    assert.equal(lmp2.length, all.filter((r) => r.carClass === 'LMP2').length);
    assert.equal(lmp2[0].pos, '1');
    assert.equal(new URL(classPage.url()).searchParams.get('class'), 'LMP2');
    await chooseClass('');
  });

  it('shows the banner while the field is under the full-course yellow, and not once it is green again', async () => {
    // The page lags the relay by a push or two, so each phase is looked for in
    // a reading where both agree.
    const yellowAt = () => phases.findIndex((p) => p.phase === 'full-course-yellow' && !p.banner.hidden);
    await waitFor('the banner with the relay under the full-course yellow', () => yellowAt() >= 0, 150);
    const yellow = phases[yellowAt()].banner;
    assert.equal(yellow.text, 'Full-course yellow');
    assert.equal(yellow.phase, 'full-course-yellow');
    await waitFor('no banner once the relay is green after the yellow', () =>
      phases.slice(yellowAt()).some((p) => p.phase === 'green' && p.banner.hidden), 60);
    // Before the yellow, green was shown without a banner too.
    assert.ok(phases.slice(0, yellowAt()).some((p) => p.phase === 'green' && p.banner.hidden));
  });

  it('lists the race-control events in the feed panel, newest first, as the relay serves them', async () => {
    const served = await waitFor('the yellow period in the feed', async () => {
      const body = await classRelay.json('api/events?from=0');
      const texts = await classPage.$$eval('#race-control li .what', (els) => els.map((el) => el.textContent));
      return texts.includes('Full-course yellow') && texts.length >= body.events.length && body;
    }, 30);
    const shown = await classPage.$$eval('#race-control li', (lis) => lis.map((li) => Number(li.dataset.seq)));
    assert.ok(shown.every((seq, i) => i === 0 || seq < shown[i - 1]), `newest first, none repeated: ${shown}`);
    for (const event of served.events) assert.ok(shown.includes(event.seq), `event ${event.seq} (${event.text}) shown`);
    assert.ok(served.events.some((e) => e.kind === 'phase'));
    const weather = await classPage.$eval('#weather', (el) => ({
      state: el.dataset.state,
      text: el.textContent,
      clipped: el.scrollWidth > el.clientWidth,
    }));
    assert.equal(weather.state, 'available');
    assert.match(weather.text, /^Air -?\d+\.\d °C · track -?\d+\.\d °C/);
    assert.equal(weather.clipped, false, `the weather line is cut: ${weather.text}`);
  });

  it('raised no script errors', () => {
    assert.deepEqual(errors, []);
  });
});

// ---------------------------------------------------------------------------
// A server built before the race context: the same scripted multi-class race,
// its plug-in behind a proxy that drops the context requests, so the relay
// never gets an answer and serves "contextAvailable" false. The page must say
// so (not keep an old state or a class list), and the race itself as ever.
// ---------------------------------------------------------------------------

describe('the page behind a server without race context', () => {
  let oldIn;
  let oldServer;
  let oldRelay;
  let oldPage;
  const errors = [];

  function context() {
    return oldPage.evaluate(() => ({
      weather: { state: document.getElementById('weather').dataset.state, text: document.getElementById('weather').textContent },
      // Set by the page's first update; the page's own HTML leaves it out.
      feedAvailable: document.getElementById('race-control').dataset.available ?? null,
      feedItems: document.querySelectorAll('#race-control li').length,
      feedState: document.getElementById('race-control-state').textContent,
      classes: [...document.querySelectorAll('#class-filter option')].map((o) => o.value),
      bannerHidden: document.getElementById('phase-banner').hidden,
    }));
  }

  function shownRows() {
    return oldPage.$$eval('#standings .table tbody tr', (trs) => trs.map((tr) => ({
      pos: tr.querySelector('.col-pos').textContent,
      name: tr.querySelector('.col-name').textContent,
      carClass: tr.querySelector('.col-class').textContent,
    })));
  }

  before(async () => {
    const dir = path.join(options.work, 'contextless');
    oldIn = new StandIn(options, path.join(dir, 'standin'), ['--classes', '3', '--speed', '4']);
    oldIn.generateTrack();
    await oldIn.start();
    oldServer = new ContextlessServer(oldIn.port);
    await oldServer.start();
    oldRelay = new RelayProcess(options.relay, path.join(dir, 'relay'), ['--no-record']);
    await oldRelay.start(oldServer.port);
    chrome ??= await launchBrowser();
    oldPage = await chrome.browser.newPage();
    oldPage.on('pageerror', (error) => errors.push(String(error)));
    await oldPage.setViewport(DESKTOP);
    await oldPage.goto(oldRelay.url, { waitUntil: 'load', timeout: 60000 });
  });

  after(async () => {
    await oldPage?.close();
    await oldRelay?.stop();
    await oldServer?.stop();
    await oldIn?.stop();
  });

  it('says the weather is not available, offers no class, and lists only the events worked out from the timing', async () => {
    await waitFor('the race on the page', async () => (await shownRows()).length === CARS, 60);
    // The premise: the relay asked, got no answer, and says so.
    const session = await oldRelay.json('api/session');
    assert.equal(session.contextAvailable, false);
    assert.equal(session.weather, null);
    assert.ok(oldServer.dropped > 0, 'the relay asked for the context');
    // Long enough for the scripted race's start lights and first race-control
    // lines, had they come through.
    await waitFor('the stand-in\'s race under way', async () =>
      (await oldRelay.json('api/session')).cars.some((car) => car.laps >= 1), 90);
    const shown = await waitFor('the page to have taken the context\'s absence', async () => {
      const c = await context();
      return c.feedAvailable !== null && c;
    }, 20);
    assert.deepEqual({ ...shown, feedItems: undefined, feedState: undefined }, {
      weather: { state: 'unavailable', text: 'Not available' },
      feedAvailable: 'false',
      feedItems: undefined,
      feedState: undefined,
      classes: [''],
      bannerHidden: true,
    });
    assert.equal(shown.feedState, shown.feedItems === 0 ? 'Not available from this server.' : '');
    // The feed holds what the relay works out from the timing alone (pit
    // entries, fastest laps, overtakes ...), nothing that needs the context,
    // and the page lists each of those.
    const served = await waitFor('the page to list the relay\'s events', async () => {
      const body = await oldRelay.json('api/events?from=0');
      const seqs = await oldPage.$$eval('#race-control li', (lis) => lis.map((li) => Number(li.dataset.seq)));
      return body.events.every((e) => seqs.includes(e.seq)) && body;
    }, 20);
    const needContext = new Set(['phase', 'sector-yellow', 'penalty', 'weather', 'message']);
    assert.deepEqual(served.events.filter((e) => needContext.has(e.kind)), []);
    assert.ok(served.events.every((e) => e.class === null), 'no event names a class');
  });

  it("shows the standings in the relay's order and the cars on the map as before", async () => {
    const served = [];
    let shown = [];
    await waitFor('the standings to match an order the relay served', async () => {
      const session = await oldRelay.json('api/session');
      served.push({ at: Date.now(), names: [...session.cars].sort((a, b) => a.place - b.place).map((c) => c.name) });
      shown = await shownRows();
      return served.filter((s) => Date.now() - s.at < 8000).some((s) => s.names.join('\n') === shown.map((r) => r.name).join('\n'));
    }, 40, 500);
    assert.deepEqual(shown.map((r) => r.pos), shown.map((_, i) => String(i + 1)));
    assert.ok(shown.every((r) => r.name.length > 0 && r.carClass === ''), JSON.stringify(shown));
    const map = await waitFor('the road and the cars on the map', async () => {
      const pixels = await readCanvas(oldPage, '#map', PAINT, 20);
      return pixels.road.share > 0.01 && pixels.leader.count > 100 && pixels.ai.count + pixels.human.count > 400 && pixels;
    }, 40);
    assert.ok(map.leader.x > 0 && map.leader.x < map.width && map.leader.y > 0 && map.leader.y < map.height);
    assert.equal((await oldPage.$eval('#status', (el) => el.dataset.state)), 'live');
  });

  it('raised no script errors', () => {
    assert.deepEqual(errors, []);
  });
});
