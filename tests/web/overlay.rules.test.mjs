// The overlays' rules under node: an address's options (a table of cases),
// the address pinning what the producer would choose, the tower cut to a
// class with gaps to the class leader, the battle picked, and the ticker's
// events from the timing and the analytics.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { TimingModel } from '../../web/model.js';
import { effective, parseOptions, pickBattle, producerState, TickerFeed, towerRows } from '../../web/overlay/rules.js';

function modelOf(cars, extra = {}) {
  const model = new TimingModel();
  model.apply({
    type: 'full', seq: 1, time: 100, valid: true, upstream: 'live', bestLap: null,
    session: { track: 'T', number: 7, kind: 'race', endTime: 0, maxLaps: 30, lapDistance: 1000 },
    cars: cars.map((car) => ({ laps: 5, lapDistance: 100, inPits: false, finish: 'none', ...car })),
    ...extra,
  });
  return model;
}

describe('overlay options', () => {
  const cases = [
    ['', {}],
    ['?rows=5', { rows: 5 }],
    ['?rows=0', { rows: 1 }],
    ['?rows=1e9', { rows: 40 }],
    ['?rows=abc', {}],
    ['?rows=', {}],
    ['?scale=0.1', { scale: 0.5 }],
    ['?scale=1.5', { scale: 1.5 }],
    ['?scale=Infinity', {}],
    ['?car=12', { car: 12 }],
    ['?car=-4', { car: 0 }],
    ['?car=2.5', {}],
    ['?gap=interval', { gap: 'interval' }],
    ['?gap=INTERVAL', {}],
    ['?theme=light', { theme: 'light' }],
    ['?theme=blue', {}],
    ['?bg=%23A0b1C2', { bg: '#a0b1c2' }],
    ['?bg=%23fff', {}],
    ['?bg=url(x)', {}],
    ['?delay=12.4', { delay: 12 }],
    ['?delay=9999', { delay: 300 }],
    ['?delay=-3', {}],
    ['?class=%20GT3%20', { class: 'GT3' }],
    ['?unknown=1&rows=3', { rows: 3 }],
  ];
  for (const [search, changed] of cases) {
    it(`"${search}" sets ${JSON.stringify(changed)} and leaves the rest`, () => {
      const { explicit, ...parsed } = parseOptions(search);
      const { explicit: _, ...defaults } = parseOptions('');
      assert.deepEqual(parsed, { ...defaults, ...changed });
    });
  }

  it('pins what the address gives and lets the producer choose the rest', () => {
    const producer = producerState({ type: 'producer', focus: 4, battle: [1, 2], ticker: false, class: 'LMP', gap: 'interval' });
    assert.deepEqual(effective(parseOptions(''), producer), { focus: 4, battle: [1, 2], ticker: false, class: 'LMP', gap: 'interval' });
    assert.deepEqual(effective(parseOptions('?car=9&class=GT3&gap=leader'), producer),
      { focus: 9, battle: null, ticker: false, class: 'GT3', gap: 'leader' });
    assert.equal(producerState({ type: 'status' }), null);
    assert.deepEqual(producerState({ type: 'producer', focus: 'x', battle: [1] }).focus, null);
  });
});

describe('tower', () => {
  const cars = [
    { slot: 1, name: 'Anna Alpha', place: 1, gap: 0, class: 'LMP' },
    { slot: 2, name: 'Ben Bravo', place: 2, gap: 1.5, class: 'GT3' },
    { slot: 3, name: 'Cy Charlie', place: 3, gap: 2.0, class: 'LMP' },
    { slot: 4, name: 'Dee Delta', place: 4, gap: 4.25, class: 'GT3', inPits: true },
    { slot: 5, name: 'Eve', place: 5, gap: 9, class: 'GT3', finish: 'dnf' },
  ];
  const view = (extra) => ({ focus: null, battle: null, ticker: true, class: '', gap: 'leader', ...extra });

  it('shows the field with gaps to the leader, marks and short names', () => {
    const rows = towerRows(modelOf(cars), 100, view({ focus: 3 }), 20);
    assert.deepEqual(rows.map((r) => [r.place, r.number, r.name, r.gap, r.mark, r.focus]), [
      [1, '1', 'A. ALPHA', 'Leader', '', false],
      [2, '2', 'B. BRAVO', '+1.500', '', false],
      [3, '3', 'C. CHARLIE', '+2.000', '', true],
      [4, '4', 'D. DELTA', '+4.250', 'PIT', false],
      [5, '5', 'Eve', 'DNF', 'OUT', false],
    ]);
  });

  it('cuts to a class, gaps to the class leader or the car ahead in it', () => {
    const leader = towerRows(modelOf(cars), 100, view({ class: 'GT3' }), 20);
    assert.deepEqual(leader.map((r) => [r.place, r.number, r.gap]), [[1, '2', 'Leader'], [2, '4', '+2.750'], [3, '5', 'DNF']]);
    const interval = towerRows(modelOf(cars), 100, view({ class: 'LMP', gap: 'interval' }), 20);
    assert.deepEqual(interval.map((r) => [r.number, r.gap]), [['1', 'Interval'], ['3', '+2.000']]);
    assert.deepEqual(towerRows(modelOf(cars), 100, view({ class: 'GTE' }), 20), []);
    assert.equal(towerRows(modelOf(cars), 100, view(), 2).length, 2);
  });
});

describe('battle', () => {
  const cars = [
    { slot: 1, name: 'A', place: 1, gap: 0 },
    { slot: 2, name: 'B', place: 2, gap: 3.0 },
    { slot: 3, name: 'C', place: 3, gap: 3.4, inPits: true },
    { slot: 4, name: 'D', place: 4, gap: 3.5 },
    { slot: 5, name: 'E', place: 5, gap: 4.1 },
  ];
  const view = (extra) => ({ focus: null, battle: null, ticker: true, class: '', gap: 'leader', ...extra });
  const slots = (pair) => (pair === null ? null : pair.map((car) => car.slot));

  it('picks the closest fight out of the pits, or the cars it is told', () => {
    assert.deepEqual(slots(pickBattle(modelOf(cars), view())), [4, 5]);
    assert.deepEqual(slots(pickBattle(modelOf(cars), view({ focus: 2 }))), [1, 2]);
    assert.deepEqual(slots(pickBattle(modelOf(cars), view({ focus: 1 }))), [1, 2]);
    assert.deepEqual(slots(pickBattle(modelOf(cars), view({ battle: [5, 2] }))), [2, 5]);
    assert.equal(pickBattle(modelOf(cars), view({ battle: [5, 77] })), null);
    assert.equal(pickBattle(modelOf(cars), view({ focus: 77 })), null);
  });
});

describe('ticker', () => {
  it('tells a new leader, a faster lap and a pit stop once each, nothing from before it started', () => {
    const feed = new TickerFeed();
    const cars = [{ slot: 1, name: 'A', place: 1, gap: 0 }, { slot: 2, name: 'B', place: 2, gap: 1 }];
    const log = { cars: [{ name: 'A', pitStops: [{}] }, { name: 'B', pitStops: [] }] };
    assert.deepEqual(feed.take(modelOf(cars, { bestLap: { time: 80, slot: 1 } }), log), []);
    const swapped = [{ ...cars[0], place: 2 }, { ...cars[1], place: 1 }];
    log.cars[1].pitStops = [{}];
    const events = feed.take(modelOf(swapped, { bestLap: { time: 79.5, slot: 2 } }), log);
    assert.deepEqual(events.map((e) => e.kind), ['lead', 'fastest', 'pit']);
    assert.match(events[1].text, /B 1:19\.500/);
    assert.deepEqual(feed.take(modelOf(swapped, { bestLap: { time: 79.5, slot: 2 } }), log), []);
  });
});
