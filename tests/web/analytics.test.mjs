// The page's race analytics rules without a browser: merging /api/analytics
// bodies fetched from a lap on, the broadcast colours of lap and sector cells,
// the standings' pit and stint columns, and the race chart's lines.
//   node --test tests/web/analytics.test.mjs

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';

import { RaceLog, cellClass } from '../../web/analytics.js';
import { lineAt } from '../../web/chart.js';
import { TimingModel } from '../../web/model.js';
import { standingsTexts } from '../../web/standings.js';

function lap(n, fields = {}) {
  return {
    lap: n, time: 90 + n / 10, sector1: 30, sector2: 31, sector3: 29 + n / 10, outLap: false, inLap: false,
    place: 1, gap: 0, lapsDown: 0, at: 100 * n, best: {}, ...fields,
  };
}

function analyticsCar(name, slot, laps, fields = {}) {
  const last = laps.length ? laps[laps.length - 1]?.lap : 0;
  return {
    name, slot, lapsCompleted: last, inPits: false, stintLaps: last, typicalLap: 90, personalBests: {},
    pitStops: [], laps, ...fields,
  };
}

function body(cars, fields = {}) {
  return {
    time: 1000, session: { track: 'Road Course', number: 7, kind: 'race', lapDistance: 4000 },
    pitLoss: { seconds: 25, measured: false, stops: 0 },
    bests: { sector1: null, sector2: null, sector3: null, lap: null }, cars, ...fields,
  };
}

describe('race log merging', () => {
  it('keeps the laps below fromLap and takes the relay\'s word from it on', () => {
    const log = new RaceLog();
    assert.equal(log.apply(body([analyticsCar('A', 4, [lap(1), lap(2), lap(3)])]), 1), 'merged');
    assert.equal(log.nextFromLap(), 3, 'the last lap again: its record may still settle');
    // Lap 3 settled (another place), lap 4 is new.
    log.apply(body([analyticsCar('A', 4, [lap(3, { place: 2 }), lap(4)])], { time: 1100 }), 3);
    const car = log.byName.get('A');
    assert.deepEqual(car.laps.map((l) => l.lap), [1, 2, 3, 4]);
    assert.equal(car.laps[2].place, 2);
  });

  it('asks from the slowest car still in the session, not from one that left', () => {
    const log = new RaceLog();
    log.apply(body([
      analyticsCar('A', 4, [lap(8), lap(9)]),
      analyticsCar('B', 5, [lap(6)]),
      analyticsCar('Gone', null, [lap(2)]),
    ]), 1);
    assert.equal(log.nextFromLap(), 6);
    assert.equal(new RaceLog().nextFromLap(), 1);
  });

  const restarts = [
    { name: 'the clock going back', change: { time: 10 } },
    { name: 'another session', change: { session: { track: 'Road Course', number: 5 } } },
    { name: 'another track', change: { session: { track: 'Oval', number: 7 } } },
  ];
  for (const { name, change } of restarts) {
    it(`drops every lap on ${name}, and says to ask from lap 1 again`, () => {
      const log = new RaceLog();
      log.apply(body([analyticsCar('A', 4, [lap(1), lap(2), lap(3)])]), 1);
      assert.equal(log.apply(body([analyticsCar('A', 4, [])], change), 3), 'restart');
      assert.equal(log.cars.length, 0);
      assert.equal(log.nextFromLap(), 1);
      assert.equal(log.apply(body([analyticsCar('A', 4, [lap(1)])], change), 1), 'merged');
      assert.deepEqual(log.byName.get('A').laps.map((l) => l.lap), [1]);
    });
  }

  it('asks from lap 1 for a car that joined through a body without its early laps', () => {
    const log = new RaceLog();
    log.apply(body([analyticsCar('A', 4, [lap(1), lap(2), lap(3), lap(4)])]), 1);
    log.apply(body([analyticsCar('A', 4, [lap(4)]), analyticsCar('Late', 6, [lap(4)])], { time: 1100 }), 4);
    assert.equal(log.missing, true);
    assert.equal(log.nextFromLap(), 1);
    log.apply(body([analyticsCar('A', 4, [lap(1), lap(2), lap(3), lap(4)]), analyticsCar('Late', 6, [lap(3), lap(4)])]), 1);
    assert.equal(log.missing, false);
    assert.deepEqual(log.byName.get('Late').laps.map((l) => l.lap), [3, 4]);
  });

  it('ignores what is not analytics', () => {
    const log = new RaceLog();
    for (const bad of [null, 'text', {}, { cars: 'x' }]) assert.equal(log.apply(bad, 1), 'ignored');
    log.apply(body([analyticsCar('A', 4, [lap(1), { lap: 'two' }, null], { lapsCompleted: 3 })]), 1);
    assert.deepEqual(log.byName.get('A').laps.map((l) => l.lap), [1]);
  });
});

describe('broadcast colours', () => {
  it('maps states to classes', () => {
    assert.deepEqual(['session', 'personal', null, 'other'].map(cellClass), ['sb', 'pb', '', '']);
  });

  it('colours a lap held from an earlier body by the bests of the newest one', () => {
    // Lap 2 of A was the session's best sector 1 when fetched; B has beaten it
    // since, and the newest body (from lap 3) no longer carries lap 2: it must
    // turn green (still A's own best), not stay purple.
    const log = new RaceLog();
    const aPersonal = { sector1: { time: 29.5, lap: 2 } };
    log.apply(body([analyticsCar('A', 4, [lap(1), lap(2, { sector1: 29.5, best: { sector1: 'session' } })], { personalBests: aPersonal })],
      { bests: { sector1: { time: 29.5, car: 'A', lap: 2 } } }), 1);
    assert.equal(log.history(4).rows[0].times.sector1.state, 'session');
    log.apply(body([
      analyticsCar('A', 4, [lap(3)], { personalBests: aPersonal, lapsCompleted: 3 }),
      analyticsCar('B', 5, [lap(3, { sector1: 29.1 })], { personalBests: { sector1: { time: 29.1, lap: 3 } } }),
    ], { time: 1100, bests: { sector1: { time: 29.1, car: 'B', lap: 3 } } }), 3);
    const a = log.history(4);
    assert.deepEqual(a.rows.map((r) => [r.lap, r.times.sector1.state]), [[3, null], [2, 'personal'], [1, null]]);
    assert.equal(log.history(5).rows[0].times.sector1.state, 'session');
  });

  const live = [
    { name: 'level with the session best another car set first', time: 30.0004, want: 'personal' },
    { name: 'level with its own session best', time: 30.0004, holder: 'A', want: 'session' },
    { name: 'quicker than the session best (a new one)', time: 29.9, want: 'session' },
    { name: 'only as quick as its own best', time: 30.5, want: 'personal' },
    { name: 'slower than both', time: 30.6, want: null },
    { name: 'no time', time: 0, want: null },
    { name: 'not a number', time: undefined, want: null },
  ];
  for (const { name, time, holder = 'B', want } of live) {
    it(`a live time ${name}: ${want}`, () => {
      const log = new RaceLog();
      const car = { name: 'A', personalBests: { sector1: { time: 30.5, lap: 3 } } };
      log.bests = { sector1: { time: 30, car: holder, lap: 4 } };
      assert.equal(log.timeState(car, 'sector1', time), want);
    });
  }
});

describe('standings with the analytics', () => {
  function liveCar(slot, fields) {
    return {
      slot, name: `Driver ${slot}`, place: 1, laps: 5, lapDistance: 1000, gap: 0, x: 0, z: 0, heading: 0, sector: 1,
      bestLap: 90, lastLap: 91, sector1: 30, sector2: 61, inPits: false, finish: 'none', ai: false, ...fields,
    };
  }

  function texts(cars, log) {
    const model = new TimingModel();
    model.apply({
      type: 'full', seq: 1, upstream: 'live', time: 100, valid: true, bestLap: null, trackEtag: null,
      session: { track: 'Road Course', number: 7, kind: 'race', endTime: 0, maxLaps: 30, lapDistance: 4000 }, cars,
    });
    return standingsTexts(model, 100, log);
  }

  const log = new RaceLog();
  log.apply(body([
    analyticsCar('Driver 4', 4, [lap(4), lap(5, { time: 91 })], {
      stintLaps: 2,
      pitStops: [{ lap: 3, entryTime: 250, exitTime: 280, exitLap: 4, timeLost: 24 }],
      personalBests: { lap: { time: 91, lap: 5 }, sector1: { time: 30, lap: 5 } },
    }),
    analyticsCar('Driver 7', 7, [lap(5)], { inPits: true, stintLaps: 0 }),
  ], { bests: { lap: { time: 90, car: 'Driver 4', lap: null }, sector2: { time: 31, car: 'Driver 7', lap: 5 } } }), 1);

  it('colours the cells and fills the pit stop and stint columns', () => {
    const { rows } = texts([liveCar(4, { place: 1, sector2: 62 }), liveCar(7, { place: 2, lastLap: 93, sector1: 31, sector2: 62 })], log);
    assert.deepEqual(rows.map((r) => [r.cells.stops, r.cells.stint]), [['1', '2'], ['0', 'Pit']]);
    assert.deepEqual(rows[0].classes, { best: 'sb', last: 'pb', s1: 'pb', s2: '', s3: '' });
    assert.deepEqual(rows[1].classes, { best: '', last: '', s1: '', s2: 'sb', s3: '' });
  });

  it('colours nothing for a slot that now holds another driver, nor without analytics', () => {
    const { rows } = texts([liveCar(4, { name: 'Someone Else' })], log);
    assert.deepEqual(rows[0].classes, { best: '', last: '', s1: '', s2: '', s3: '' });
    assert.deepEqual([rows[0].cells.stops, rows[0].cells.stint], ['', '']);
    const bare = texts([liveCar(4, {})], null);
    assert.deepEqual(bare.rows[0].classes, { best: '', last: '', s1: '', s2: '', s3: '' });
  });
});

// The table the desktop's chart runs too (tests/analytics).
describe('race chart data, shared with the desktop', () => {
  const table = JSON.parse(readFileSync(new URL('../rules/race-chart.json', import.meta.url), 'utf8'));
  for (const c of table.cases) {
    for (const mode of ['gap', 'place']) {
      it(`${c.name} (${mode})`, () => {
        const log = new RaceLog();
        const cars = c.cars.map((car) => analyticsCar(car.name, car.slot, car.laps.map((l) => lap(l.lap, l))));
        assert.equal(log.apply(body(cars), 1), 'merged');
        const chart = log.chart(mode);
        const want = c[mode];
        assert.deepEqual([chart.firstLap, chart.lastLap, chart.top, chart.bottom],
          [want.firstLap, want.lastLap, want.top, want.bottom]);
        const shown = chart.lines.map((line) => ({
          name: line.name, slot: line.slot, runs: line.runs.map((run) => run.map((p) => [p.lap, p.value, p.clipped])),
        }));
        assert.deepEqual(shown, want.lines);
      });
    }
  }
});

describe('race chart pointer', () => {
  // Two runs of one car, laps 1-2 and 4-5, as drawn: pixels 0-100 and 300-400.
  const drawn = [{ slot: 7, runs: [[[0, 50], [100, 50]], [[300, 50], [400, 50]]] }, { slot: 8, runs: [[[200, 150]]] }];
  const cases = [
    { name: 'on a segment of a run', x: 50, y: 53, want: 7 },
    { name: 'in the empty gap of a missed lap', x: 200, y: 50, want: -1 },
    { name: 'on a lone lap', x: 203, y: 148, want: 8 },
    { name: 'out of reach of every line', x: 50, y: 100, want: -1 },
  ];
  for (const { name, x, y, want } of cases) it(name, () => assert.equal(lineAt(drawn, x, y), want));
  it('finds no car that has left the session', () => {
    assert.equal(lineAt([{ slot: null, runs: [[[0, 0], [10, 0]]] }], 5, 0), -1);
  });
});
