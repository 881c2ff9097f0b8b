// The page's rules that need no browser: blending samples, taking the push
// channel's messages, the standings' texts and the status line's words.
//   node --test tests/web/model.test.mjs

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';

import { reconnectDelay } from '../../web/connection.js';
import { drawingOrder } from '../../web/map.js';
import { TimingModel, interpolate } from '../../web/model.js';
import { classNames, raceContextTexts, yellowSectors } from '../../web/racecontrol.js';
import { formatTime, sessionName, standingsTexts } from '../../web/standings.js';
import { describeStatus } from '../../web/status.js';

/** A sample at `time` with one car (slot 4) holding `fields`. */
function sample(time, fields) {
  const car = { place: 1, lapDistance: 0, gap: 0, x: 0, z: 0, heading: 0, ...fields };
  return { time, cars: new Map([[4, car]]) };
}

function car(slot, fields) {
  return {
    slot, name: `Driver ${slot}`, place: 1, laps: 5, lapDistance: 1000, gap: 0, x: 0, z: 0, heading: 0, sector: 2,
    bestLap: 90, lastLap: 91, sector1: 30, sector2: 61, inPits: false, finish: 'none', ai: false, ...fields,
  };
}

function full(fields) {
  return {
    type: 'full', seq: 10, upstream: 'live', time: 100, valid: true, bestLap: null, trackEtag: '"t-1"',
    session: { track: 'Road Course', number: 7, kind: 'race', endTime: 0, maxLaps: 30, lapDistance: 4000 },
    cars: [car(4, {})], ...fields,
  };
}

describe('interpolate', () => {
  const cases = [
    { name: 'a quarter of the way', a: { x: 10 }, b: { x: 14 }, at: 100.25, want: { x: 11 } },
    { name: 'on the older sample', a: { x: 10 }, b: { x: 14 }, at: 100, want: { x: 10 } },
    { name: 'on the newer sample', a: { x: 10 }, b: { x: 14 }, at: 101, want: { x: 14 } },
    { name: 'before the oldest: extrapolated backwards', a: { x: 10 }, b: { x: 14 }, at: 98, want: { x: 2 } },
    { name: 'after the newest: held', a: { x: 10 }, b: { x: 14 }, at: 105, want: { x: 14 } },
    { name: 'place from the older sample', a: { place: 3 }, b: { place: 2 }, at: 100.9, want: { place: 3 } },
    { name: 'across the line, still on the old lap', a: { lapDistance: 3900, laps: 4 }, b: { lapDistance: 100, laps: 5 }, at: 100.25, want: { lapDistance: 3950, laps: 4 } },
    { name: 'across the line, on the new lap', a: { lapDistance: 3900, laps: 4 }, b: { lapDistance: 100, laps: 5 }, at: 100.75, want: { lapDistance: 50, laps: 5 } },
    { name: 'heading across +pi', a: { heading: 3.0 }, b: { heading: -3.0 }, at: 100.5, want: { heading: -3.14159 } },
    { name: 'heading across -pi', a: { heading: -3.0 }, b: { heading: 3.0 }, at: 100.5, want: { heading: -3.14159 } },
    { name: 'heading without a wrap', a: { heading: 1.0 }, b: { heading: 2.0 }, at: 100.5, want: { heading: 1.5 } },
  ];
  for (const { name, a, b, at, want } of cases) {
    it(name, () => {
      const got = interpolate([sample(100, a), sample(101, b)], at, 4000).get(4);
      for (const [key, value] of Object.entries(want)) assert.ok(Math.abs(got[key] - value) < 1e-4, `${key}: ${got[key]}`);
    });
  }

  it('picks the pair around the time among many samples', () => {
    const samples = Array.from({ length: 50 }, (_, i) => sample(100 + i, { x: i * i }));
    assert.equal(interpolate(samples, 130.5, 4000).get(4).x, (30 * 30 + 31 * 31) / 2);
  });

  it('blends nothing with one sample, and skips a car missing from the newer sample', () => {
    assert.equal(interpolate([sample(100, {})], 100, 4000).size, 0);
    const second = { time: 101, cars: new Map() };
    assert.equal(interpolate([sample(100, {}), second], 100.5, 4000).size, 0);
  });
});

describe('TimingModel', () => {
  it('merges deltas into the cars and keeps a sample of each', () => {
    const model = new TimingModel();
    model.apply(full({}));
    const change = model.apply({ type: 'delta', seq: 11, time: 101, valid: true, cars: [{ slot: 4, x: 8, laps: 6 }] });
    assert.deepEqual(change, { sample: true, newSession: false, track: false, status: false });
    const shown = model.cars.get(4);
    assert.equal(shown.x, 8);
    assert.equal(shown.laps, 6);
    assert.equal(shown.name, 'Driver 4', 'fields a delta leaves out stay');
    assert.equal(model.samples.length, 2);
    assert.equal(model.view(100.5).cars[0].x, 4);
  });

  it('ignores a delta after a gap until the next full message', () => {
    const model = new TimingModel();
    model.apply(full({}));
    assert.equal(model.apply({ type: 'delta', seq: 12, time: 102, valid: true, cars: [{ slot: 4, x: 9 }] }), null);
    assert.equal(model.cars.get(4).x, 0);
    assert.equal(model.apply({ type: 'delta', seq: 13, time: 103, valid: true, cars: [{ slot: 4, x: 9 }] }), null);
    assert.ok(model.apply(full({ seq: 14, time: 104, cars: [car(4, { x: 9 })] })).sample);
    assert.equal(model.cars.get(4).x, 9);
  });

  it('keeps no sample for a time that did not advance', () => {
    const model = new TimingModel();
    model.apply(full({}));
    assert.equal(model.apply({ type: 'delta', seq: 11, time: 100, valid: true, cars: [] }).sample, false);
    assert.equal(model.samples.length, 1);
  });

  const sessions = [
    { name: 'same session later', next: { seq: 20, time: 110 }, newSession: false, samples: 2 },
    { name: 'clock started again', next: { seq: 20, time: 5 }, newSession: true, samples: 1 },
    { name: 'another session number', next: { seq: 20, time: 110, session: { track: 'Road Course', number: 5, lapDistance: 4000 } }, newSession: true, samples: 1 },
    { name: 'another track', next: { seq: 20, time: 110, session: { track: 'Oval', number: 7, lapDistance: 1000 } }, newSession: true, samples: 1 },
  ];
  for (const { name, next, newSession, samples } of sessions) {
    it(`a full message: ${name}`, () => {
      const model = new TimingModel();
      model.apply(full({}));
      assert.equal(model.apply(full(next)).newSession, newSession);
      assert.equal(model.samples.length, samples);
    });
  }

  it('takes the upstream state and a new outline', () => {
    const model = new TimingModel();
    model.apply(full({}));
    assert.ok(model.apply({ type: 'status', upstream: 'stale' }).status);
    assert.equal(model.upstream, 'stale');
    assert.ok(model.apply({ type: 'track', trackEtag: '"t-2"' }).track);
    assert.equal(model.apply({ type: 'track', trackEtag: '"t-2"' }).track, false);
    assert.equal(model.apply({ type: 'nonsense' }), null);
  });

  it('keeps about a minute of samples', () => {
    const model = new TimingModel();
    model.apply(full({ seq: 0, time: 0 }));
    for (let i = 1; i <= 300; i++) model.apply({ type: 'delta', seq: i, time: i, valid: true, cars: [{ slot: 4, x: i }] });
    assert.ok(model.samples.length <= 62 && model.samples.length >= 60, `${model.samples.length} samples`);
    assert.equal(model.view(297.5).cars[0].x, 297.5);
  });
});

describe('formatTime', () => {
  const cases = [
    [83.456, false, false, '1:23.456'],
    [5.2, false, false, '0:05.200'],
    [3725.5, false, false, '1:02:05.500'],
    [3725, true, true, '1:02:05'],
    [59, true, true, '0:00:59'],
    [59.9996, false, false, '1:00.000'],
    [-1.5, false, false, '-0:01.500'],
    [NaN, false, false, '--:--.---'],
    [Infinity, true, true, '-:--:--'],
  ];
  for (const [seconds, withoutThousandths, alwaysHours, want] of cases) {
    it(`${seconds} -> ${want}`, () => assert.equal(formatTime(seconds, withoutThousandths, alwaysHours), want));
  }
});

describe('standings texts', () => {
  /** Texts of a model fed `cars` (places as given) at display time `clock`. */
  function texts(cars, session = {}, clock = 100) {
    const model = new TimingModel();
    model.apply(full({ cars, session: { ...full({}).session, ...session } }));
    return standingsTexts(model, clock);
  }
  const race = [
    car(4, { place: 1, laps: 10, lapDistance: 2000, gap: 0 }),
    car(7, { place: 2, laps: 10, lapDistance: 1500, gap: 12.5, sector: 1, lastLap: 95, sector1: 30, sector2: 62 }),
    car(9, { place: 3, laps: 9, lapDistance: 1900, gap: 80, inPits: true }),
    car(2, { place: 4, laps: 9, lapDistance: 2100, gap: 99 }),
    car(5, { place: 5, laps: 3, lapDistance: 10, gap: 500, finish: 'dq' }),
  ];

  // Gaps and intervals: the shared table below.
  it('race rows: best lap, sectors, pit state, leader and laps', () => {
    const { rows, header, race: isRace } = texts(race);
    assert.ok(isRace);
    assert.equal(rows[0].cells.best, '1:30.000');
    assert.deepEqual([rows[1].cells.s1, rows[1].cells.s2, rows[1].cells.s3], ['0:30.000', '0:32.000', '0:33.000']);
    assert.equal(rows[0].cells.s3, '--:--.---', 'sector 3 only while in sector 1');
    assert.equal(rows[2].cells.state, 'Pit');
    assert.equal(header.leader, 'Driver 4');
    assert.equal(header.laps, '10 / 30');
  });

  it('practice rows: no race best column', () => {
    const { rows, race: isRace } = texts([car(4, { place: 1, bestLap: 90 }), car(7, { place: 2, bestLap: 91.25 })], { number: 2 });
    assert.equal(isRace, false);
    assert.deepEqual(rows.map((r) => r.cells.best), ['', '']);
  });

  const clocks = [
    { clock: 29.9, endTime: 0, want: '-:--:--' },
    { clock: 90, endTime: 3690, want: '1:00:00' },
    { clock: 100, endTime: 0, want: '0:01:00' },
    { clock: 3700, endTime: 3600, want: '-:--:--' },
  ];
  for (const { clock, endTime, want } of clocks) {
    it(`session clock at ${clock} s with end time ${endTime}: ${want}`, () => {
      assert.equal(texts(race, { endTime }, clock).header.time, want);
    });
  }

  it('lap count without a usable lap limit', () => {
    assert.equal(texts(race, { maxLaps: 0 }).header.laps, '10');
    assert.equal(texts(race, { maxLaps: 10000 }).header.laps, '10');
  });
});

// The table WireText runs too (tests/common), for the names the desktop and the console client show.
describe('session names, shared with the desktop', () => {
  const table = JSON.parse(readFileSync(new URL('../rules/session-names.json', import.meta.url), 'utf8'));
  for (const [number, , name] of table.cases) {
    it(`${number}: ${name}`, () => assert.equal(sessionName(number), name));
  }
});

// The table the desktop viewer's standings model runs too (tests/viewer/session).
describe('standings gaps and intervals, shared with the desktop', () => {
  const table = JSON.parse(readFileSync(new URL('../rules/standings-gaps.json', import.meta.url), 'utf8'));
  /** The relay's full message of one sample of a case. */
  function message(c, sample, seq) {
    return {
      type: 'full', seq, upstream: 'live', time: sample.time, valid: true, bestLap: null, trackEtag: null,
      session: { track: 'Sebring', number: c.session, kind: '', endTime: 0, maxLaps: table.maxLaps, lapDistance: table.lapLength },
      cars: sample.cars.map((f) => car(f.slot, {
        place: f.place, laps: f.laps, lapDistance: f.lapDistance, gap: f.gap, finish: f.finish ?? 'none',
        inPits: Boolean(f.pits), bestLap: f.bestLap ?? null, lastLap: null, sector1: null, sector2: null,
      })),
    };
  }
  for (const c of table.cases) {
    it(c.name, () => {
      const model = new TimingModel();
      c.samples.forEach((sample, i) => assert.notEqual(model.apply(message(c, sample, i + 1)), null));
      for (const clock of c.clocks) {
        const { rows, header } = standingsTexts(model, clock);
        const shown = rows.map((r) => [Number(r.cells.pos), r.slot, r.cells.gap, r.cells.interval]);
        assert.deepEqual(shown, c.rows, `clock ${clock}`);
        if (c.laps !== undefined) assert.equal(header.laps, c.laps, `clock ${clock}`);
        if (c.leader !== undefined) assert.equal(header.leader, c.leader, `clock ${clock}`);
      }
    });
  }
});

describe('race context', () => {
  const WEATHER = { rain: 0.3, cloud: 0.5, air: 18, track: 24.5, wetOnPath: 0.2, wetOffPath: 0.4 };
  const context = { contextAvailable: true, phase: 'green', yellow: 'none', sectorYellows: [false, false, false],
    startLights: { shown: 0, red: 5 }, weather: WEATHER };
  const cases = [
    { name: 'a server without the context', msg: { contextAvailable: false, phase: null, weather: null },
      want: { available: false, banner: null, weather: 'Not available', yellows: [] } },
    { name: 'an old server that sends no context keys at all', msg: {},
      want: { available: false, banner: null, weather: 'Not available', yellows: [] } },
    { name: 'green', msg: context,
      want: { available: true, banner: null, weather: 'Air 18.0 °C · track 24.5 °C · rain 30% · wet 20%', yellows: [] } },
    { name: 'full-course yellow', msg: { ...context, phase: 'full-course-yellow' },
      want: { banner: { phase: 'full-course-yellow', text: 'Full-course yellow' } } },
    { name: 'stopped', msg: { ...context, phase: 'stopped' }, want: { banner: { phase: 'stopped', text: 'Session stopped' } } },
    { name: 'formation: no banner', msg: { ...context, phase: 'formation' }, want: { banner: null } },
    { name: 'an unknown phase: no banner', msg: { ...context, phase: 'unknown' }, want: { banner: null } },
    { name: 'local yellows in sectors 1 and 3', msg: { ...context, sectorYellows: [true, false, true] }, want: { yellows: [1, 3] } },
    { name: 'dry, weather values missing', msg: { ...context, weather: { rain: 0 } },
      want: { weather: 'Air ? °C · track ? °C · dry · wet ?%' } },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const model = new TimingModel();
      model.apply(full(c.msg));
      const texts = raceContextTexts(model);
      for (const [key, value] of Object.entries(c.want)) assert.deepEqual(texts[key], value, key);
    });
  }

  it('keeps the context of a full message until a delta changes it', () => {
    const model = new TimingModel();
    model.apply(full(context));
    model.apply({ type: 'delta', seq: 11, time: 101, valid: true, cars: [] });
    assert.equal(raceContextTexts(model).banner, null);
    model.apply({ type: 'delta', seq: 12, time: 102, valid: true, cars: [], phase: 'full-course-yellow' });
    assert.equal(raceContextTexts(model).banner.text, 'Full-course yellow');
    assert.equal(raceContextTexts(model).weather, 'Air 18.0 °C · track 24.5 °C · rain 30% · wet 20%');
  });

  it('reads only true sector flags of the first three', () => {
    assert.deepEqual(yellowSectors([true, 1, 'yes', true]), [1]);
    assert.deepEqual(yellowSectors(null), []);
  });

  it('lists each class once, sorted, leaving out cars without one', () => {
    const cars = [{ class: 'GT3' }, { class: 'LMP2' }, { class: 'GT3' }, { class: '' }, { class: null }, {}];
    assert.deepEqual(classNames(cars), ['GT3', 'LMP2']);
  });

  it('filters the standings to one class with places and gaps in that class', () => {
    const model = new TimingModel();
    model.apply(full({
      cars: [
        car(1, { place: 1, gap: 0, class: 'LMP2' }),
        car(2, { place: 2, gap: 4, class: 'GT3' }),
        car(3, { place: 3, gap: 9, class: 'LMP2' }),
        car(4, { place: 4, gap: 10.5, class: 'GT3' }),
      ],
    }));
    const texts = standingsTexts(model, 100, null, 'GT3');
    assert.deepEqual(texts.rows.map((r) => [r.slot, r.cells.pos, r.cells.class, r.cells.gap, r.cells.interval]),
      [[2, '1', 'GT3', '', ''], [4, '2', 'GT3', '6.500', '6.500']]);
    assert.equal(standingsTexts(model, 100, null, 'GT4').rows.length, 0);
    const all = standingsTexts(model, 100, null, null);
    assert.deepEqual(all.rows.map((r) => r.cells.pos), ['1', '2', '3', '4']);
    assert.equal(all.rows[2].cells.gap, '9.000', 'the overall gap when not filtered');
  });
});

describe('map drawing order', () => {
  const at = (slot, place) => ({ slot, place, x: 0, z: 0 });
  const field = [at(1, 1), at(2, 3), at(3, 2), at(4, 0), { ...at(5, 4), x: NaN }];
  const cases = [
    { name: 'last place first, the leader on top', followed: -1, want: [2, 3, 1] },
    { name: 'the followed car above the leader', followed: 2, want: [3, 1, 2] },
    { name: 'the leader followed stays on top', followed: 1, want: [2, 3, 1] },
    { name: 'a followed car without a place or position is not drawn', followed: 4, want: [2, 3, 1] },
  ];
  for (const { name, followed, want } of cases) {
    it(name, () => assert.deepEqual(drawingOrder(field, followed).map((car) => car.slot), want));
  }
});

describe('status line', () => {
  const base = { link: 'open', everOpen: true, upstream: 'live', hasData: true, retryAt: null, now: 0, sinceSample: 1 };
  const cases = [
    { name: 'first connection', given: { link: 'connecting', everOpen: false }, state: 'connecting', text: /Connecting/ },
    { name: 'relay gone', given: { link: 'waiting', retryAt: 4000 }, state: 'unreachable', text: /unreachable: trying again in 4 s\. Showing the last data/ },
    { name: 'trying again', given: { link: 'connecting' }, state: 'unreachable', text: /unreachable/ },
    { name: 'simulator gone', given: { upstream: 'stale' }, state: 'stale', text: /stale/ },
    { name: 'nothing yet', given: { upstream: 'waiting', hasData: false }, state: 'waiting', text: /waiting/ },
    { name: 'no new samples', given: { sinceSample: 12.4 }, state: 'quiet', text: /no new data for 12 s/ },
    { name: 'live', given: {}, state: 'live', text: /^Live$/ },
  ];
  for (const { name, given, state, text } of cases) {
    it(name, () => {
      const got = describeStatus({ ...base, ...given });
      assert.equal(got.state, state);
      assert.match(got.text, text);
    });
  }

  it('reconnects after 1, 2, 4 ... s, never more than 15 s, spread by a fifth', () => {
    const low = () => 0;
    const high = () => 1;
    assert.deepEqual([0, 1, 2, 3, 4, 10, 60].map((n) => reconnectDelay(n, high)), [1000, 2000, 4000, 8000, 15000, 15000, 15000]);
    assert.deepEqual([0, 1, 2].map((n) => reconnectDelay(n, low)), [800, 1600, 3200]);
  });
});
