// The page's look at the past without a browser: the race analytics cut to a
// moment (no lap, stop or best from after it), the start of a lap, the delay
// setting's bounds, and the replay feed that takes /api/history stretches
// into a TimingModel up to a position, onward or afresh after a seek back.
//   node --test tests/web/replay.test.mjs

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { RaceLog } from '../../web/analytics.js';
import { ReplayFeed, clampDelay, clampTime, stretchOf } from '../../web/replay.js';

function lap(n, at, fields = {}) {
  return {
    lap: n, time: 90, sector1: 30, sector2: 31, sector3: 29, outLap: false, inLap: false,
    place: 1, gap: 0, lapsDown: 0, at, best: {}, ...fields,
  };
}

function car(name, slot, laps, fields = {}) {
  return {
    name, slot, lapsCompleted: laps.length ? laps[laps.length - 1].lap : 0, inPits: false, stintLaps: 0,
    typicalLap: 90, personalBests: {}, pitStops: [], laps, ...fields,
  };
}

function logOf(cars, bests = {}) {
  const log = new RaceLog();
  log.apply({ time: 1000, session: { track: 'Road Course', number: 7 }, pitLoss: null, bests, cars }, 1);
  return log;
}

describe('the race log at a moment', () => {
  // A: laps at 100, 200, 300 (lap 2 its quickest), a stop from 250 to 330.
  // B: laps at 110, 210 (lap 2 the quickest of all, at 210).
  const log = logOf([
    car('A', 4, [lap(1, 100, { time: 92 }), lap(2, 200, { time: 90.5 }), lap(3, 300, { time: 95, inLap: true })], {
      pitStops: [{ lap: 3, entryTime: 250, exitTime: 330, exitLap: 4, timeLost: 20 }],
      personalBests: { lap: { time: 90.5, lap: 2 } },
    }),
    car('B', 5, [lap(1, 110, { time: 91 }), lap(2, 210, { time: 90.1 })], { personalBests: { lap: { time: 90.1, lap: 2 } } }),
  ], { lap: { time: 90.1, car: 'B', lap: 2 } });

  const cases = [
    { at: 50, laps: { A: [], B: [] }, best: null, stops: 0, inPits: false, stint: '0' },
    { at: 100, laps: { A: [1], B: [] }, best: ['A', 1], stops: 0, inPits: false, stint: '1' },
    { at: 205, laps: { A: [1, 2], B: [1] }, best: ['A', 2], stops: 0, inPits: false, stint: '2' },
    { at: 260, laps: { A: [1, 2], B: [1, 2] }, best: ['B', 2], stops: 1, inPits: true, stint: 'Pit' },
    { at: 340, laps: { A: [1, 2, 3], B: [1, 2] }, best: ['B', 2], stops: 1, inPits: false, stint: '0' },
  ];
  for (const entry of cases) {
    it(`holds only what was known at ${entry.at} s`, () => {
      const past = log.asOf(entry.at);
      for (const name of ['A', 'B']) assert.deepEqual(past.byName.get(name).laps.map((l) => l.lap), entry.laps[name], name);
      const best = past.bests.lap;
      assert.deepEqual(best ? [best.car, best.lap] : null, entry.best);
      const a = past.byName.get('A');
      assert.equal(a.pitStops.length, entry.stops);
      assert.equal(a.inPits, entry.inPits);
      assert.equal(past.pitColumns(4).stint, entry.stint);
      if (entry.inPits) assert.equal(a.pitStops[0].exitTime, null, 'its exit is not known yet');
      // The laps shown in the history and the chart are those of the moment.
      assert.equal(past.history(4).rows.length, entry.laps.A.length);
      assert.equal(past.chart('place').lastLap, Math.max(0, ...entry.laps.A, ...entry.laps.B));
    });
  }

  it('leaves the log it was cut from as it was', () => {
    log.asOf(150);
    assert.equal(log.byName.get('A').laps.length, 3);
    assert.equal(log.bests.lap.car, 'B');
  });

  it('gives a tie to the earlier lap, and keeps a best the simulator knew before the first sample', () => {
    const tied = logOf([
      car('Late', 1, [lap(1, 120, { time: 90 })]),
      car('Early', 2, [lap(1, 100, { time: 90 })]),
    ], { sector1: { time: 28, car: 'Late', lap: null } });
    const past = tied.asOf(500);
    assert.equal(past.bests.lap.car, 'Early');
    assert.equal(past.bests.sector1.time, 28);
  });

  it('finds the start of a lap: the first car to complete the lap before', () => {
    assert.equal(log.lapStart(2), 100);
    assert.equal(log.lapStart(3), 200);
    assert.equal(log.lapStart(4), 300);
    assert.equal(log.lapStart(5), null);
    // The sample that saw the lap end, its time rounded to the millisecond, lies at or before it.
    const float = logOf([car('A', 1, [lap(1, 123.39999389648438)])]);
    assert.equal(float.lapStart(2), 123.4);
  });
});

describe('timeline settings', () => {
  it('keeps the delay within 0 to 300 whole seconds', () => {
    const table = [[null, 0], ['', 0], ['abc', 0], [-5, 0], [0, 0], ['30', 30], [29.6, 30], [300, 300], [301, 300], [1e9, 300]];
    for (const [value, kept] of table) assert.equal(clampDelay(value), kept, String(value));
  });

  it('keeps a moment within the recording and the live one', () => {
    assert.equal(clampTime(10, 50, 200), 50);
    assert.equal(clampTime(250, 50, 200), 200);
    assert.equal(clampTime(100, null, 200), 100);
    assert.equal(stretchOf(59.99), 0);
    assert.equal(stretchOf(60), 1);
  });
});

/** The messages of one car for each second of [from, to): a full one, then deltas. */
function stretchBody(n, from, to, closed) {
  const messages = [];
  for (let t = from; t < to; t++) {
    const seq = messages.length + 1;
    const cars = [{ slot: 3, name: 'A', place: 1, laps: Math.floor(t / 100), lapDistance: t, gap: 0, x: t, z: 0, heading: 0 }];
    messages.push(seq === 1
      ? { type: 'full', seq, time: t, valid: true, session: { track: 'T', number: 7, lapDistance: 1000 }, cars }
      : { type: 'delta', seq, time: t, valid: true, cars: [{ slot: 3, lapDistance: t, x: t, laps: Math.floor(t / 100) }] });
  }
  return { stretch: n, closed, messages };
}

describe('replay feed', () => {
  function feedWith(last) {
    const asked = [];
    const feed = new ReplayFeed(async (n) => {
      asked.push(n);
      const from = Math.max(n * 60, 30);
      if (n * 60 + 60 <= 30 || n * 60 > last) return null;
      return stretchBody(n, from, Math.min(n * 60 + 60, last + 1), last >= n * 60 + 60);
    });
    feed.setFirst(30);
    return { feed, asked };
  }

  it('holds exactly what the relay had at the position, and moves on from there', async () => {
    const { feed, asked } = feedWith(200);
    assert.equal(feed.ready(130.5), false);
    await feed.load(130.5);
    assert.deepEqual(asked.sort(), [1, 2], 'the stretch of the position and the one before');
    assert.equal(feed.ready(130.5), true);
    assert.equal(feed.advance(130.5), true);
    assert.equal(feed.model.newestTime(), 130);
    assert.equal(feed.model.cars.get(3).lapDistance, 130);
    assert.ok(feed.model.samples[0].time <= 70, 'samples from the stretch before to blend from');
    feed.advance(131);
    assert.equal(feed.model.newestTime(), 131);
  });

  it('starts afresh after a seek back, and before the recording holds nothing', async () => {
    const { feed } = feedWith(200);
    await feed.load(150);
    feed.advance(150);
    await feed.load(45);
    assert.equal(feed.ready(45), true, 'stretch 0 begins at the first sample; none before it is asked for');
    feed.advance(45);
    assert.equal(feed.model.newestTime(), 45);
    assert.equal(feed.model.cars.get(3).lapDistance, 45);
  });

  it('waits at the end of an open stretch and takes its newer samples once fetched again', async () => {
    let last = 100;
    const feed = new ReplayFeed(async (n) => stretchBody(n, n * 60, Math.min(n * 60 + 60, last + 1), last >= n * 60 + 60));
    await feed.load(95);
    feed.advance(95);
    assert.equal(feed.model.newestTime(), 95);
    last = 130;
    assert.equal(feed.ready(125), false, 'stretch 1 as held ends at 100; stretch 2 is not held');
    feed.advance(125);
    assert.equal(feed.model.newestTime(), 100, 'nothing past what is held');
    // The open copy was fetched just now: it is asked for again once a second.
    feed.stretches.get(1).fetchedAt = -Infinity;
    await feed.load(125);
    assert.equal(feed.ready(125), true);
    feed.advance(125);
    assert.equal(feed.model.newestTime(), 125);
  });
});
