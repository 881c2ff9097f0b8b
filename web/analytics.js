// The page's copy of the relay's race analytics (GET /api/analytics): every
// car's laps, pit stops and stint, merged from bodies that carry only the laps
// the page does not hold yet, and the rules the displays draw from it: the
// colour of a timing cell, the standings' pit and stint columns, the lap
// history of a car and the race chart's lines. No DOM in here, so the rules
// can be checked outside a browser too.

export const CELLS = ['sector1', 'sector2', 'sector3', 'lap'];

// Two float32 times that print the same are the same time.
const SAME_TIME = 0.0005;

/** The class of a timing cell: "sb" (session best, purple), "pb" (personal
 *  best, green) or "" for a state "session", "personal" or none. */
export function cellClass(state) {
  if (state === 'session') return 'sb';
  if (state === 'personal') return 'pb';
  return '';
}

function isTime(value) {
  return typeof value === 'number' && Number.isFinite(value) && value > 0;
}

/** Ask for analytics every this many ms (and at once on a new session). */
export const POLL_INTERVAL = 5000;

export class RaceLog {
  constructor() {
    this.reset();
  }

  reset() {
    this.session = null; // {track, number, ...} of the bodies merged
    this.time = null;
    this.bests = {};
    this.pitLoss = null;
    this.cars = []; // in the order the relay first saw them
    this.byName = new Map(); // name -> car
    this.bySlot = new Map(); // slot -> car, of the newest body
    this.missing = false;
  }

  /** The `fromLap` to ask for next: the last lap some car still in the
   *  session completed (its record may still be settling), so only the laps
   *  after those are new; 1 when nothing is held or a car lacks its early laps. */
  nextFromLap() {
    if (this.missing) return 1;
    let from = null;
    for (const car of this.cars) {
      if (car.slot === null) continue;
      const next = car.lapsCompleted;
      if (from === null || next < from) from = next;
    }
    return from === null ? 1 : Math.max(1, from);
  }

  /**
   * Merges a body that was asked for with `fromLap`. Returns "merged", or
   * "restart" when the body belongs to another session than the laps held
   * (all is dropped: ask again from lap 1), or "ignored" for a body that is
   * not analytics.
   */
  apply(body, fromLap) {
    if (!body || typeof body !== 'object' || !Array.isArray(body.cars)) return 'ignored';
    const session = body.session ?? {};
    const same = this.session !== null && session.track === this.session.track && session.number === this.session.number &&
      !(typeof body.time === 'number' && typeof this.time === 'number' && body.time < this.time);
    if (this.session !== null && !same) {
      this.reset();
      if (fromLap > 1) return 'restart';
    }
    this.session = session;
    this.time = typeof body.time === 'number' ? body.time : this.time;
    this.bests = body.bests ?? {};
    this.pitLoss = body.pitLoss ?? null;
    this.bySlot.clear();
    if (fromLap <= 1) this.missing = false;
    for (const incoming of body.cars) {
      if (!incoming || typeof incoming.name !== 'string') continue;
      let car = this.byName.get(incoming.name);
      if (car === undefined) {
        // A car first seen in a body that starts past lap 1 lacks its early
        // laps; they come with the next body that asks from 1.
        car = { name: incoming.name, laps: [] };
        this.byName.set(incoming.name, car);
        if (fromLap > 1) this.missing = true;
      }
      car.slot = Number.isInteger(incoming.slot) ? incoming.slot : null;
      car.lapsCompleted = Number.isInteger(incoming.lapsCompleted) ? incoming.lapsCompleted : 0;
      car.inPits = Boolean(incoming.inPits);
      car.stintLaps = Number.isInteger(incoming.stintLaps) ? incoming.stintLaps : 0;
      car.typicalLap = incoming.typicalLap ?? null;
      car.personalBests = incoming.personalBests ?? {};
      car.pitStops = Array.isArray(incoming.pitStops) ? incoming.pitStops : [];
      // Laps from `fromLap` on are the relay's whole word on them; those below
      // are the ones held.
      const fresh = Array.isArray(incoming.laps) ? incoming.laps.filter((lap) => Number.isInteger(lap?.lap)) : [];
      const kept = car.laps.filter((lap) => lap.lap < fromLap);
      car.laps = kept.concat(fresh.filter((lap) => lap.lap >= fromLap));
      if (car.slot !== null) this.bySlot.set(car.slot, car);
    }
    this.cars = [...this.byName.values()];
    return 'merged';
  }

  /**
   * The log as it stood at session time `time`, for a page shown in the past:
   * only the laps completed by then (their `at`), the pit stops entered by
   * then (an exit after it not yet known), and the bests, pit and stint
   * columns worked out from those alone, so nothing from after `time` shows.
   * Bests go to the quickest time, the earlier lap keeping a tie, as the
   * relay's analytics award them; a best the simulator reported before the
   * relay's first sample (no lap) stays, as it was known from the start.
   */
  asOf(time) {
    const past = new RaceLog();
    past.session = this.session;
    past.time = time;
    past.pitLoss = this.pitLoss;
    const bests = {};
    for (const cell of CELLS) {
      const held = this.bests?.[cell];
      bests[cell] = held && !(held.lap > 0) ? held : null;
    }
    const cars = [];
    for (const car of this.cars) {
      const laps = car.laps.filter((lap) => typeof lap.at === 'number' && lap.at <= time);
      const pitStops = [];
      for (const stop of car.pitStops) {
        if (!(typeof stop.entryTime === 'number' && stop.entryTime <= time)) continue;
        const out = typeof stop.exitTime === 'number' && stop.exitTime <= time;
        pitStops.push(out ? stop : { ...stop, exitTime: null, exitLap: null, timeLost: null });
      }
      const lastStop = pitStops[pitStops.length - 1];
      const inPits = lastStop !== undefined && lastStop.exitTime === null;
      const lapsCompleted = laps.length > 0 ? laps[laps.length - 1].lap : 0;
      // A car leaves the pits on the lap after the last it completed.
      const stintStart = lastStop !== undefined && lastStop.exitLap > 0 ? lastStop.exitLap - 1 : 0;
      const personalBests = {};
      for (const cell of CELLS) {
        const held = car.personalBests?.[cell];
        personalBests[cell] = held && !(held.lap > 0) ? held : null;
      }
      for (const lap of laps) {
        for (const cell of CELLS) {
          const value = cell === 'lap' ? lap.time : lap[cell];
          if (!isTime(value)) continue;
          const personal = personalBests[cell];
          if (!personal || value < personal.time) personalBests[cell] = { time: value, lap: lap.lap };
          const session = bests[cell];
          if (!session || value < session.time || (value === session.time && lap.at < session.at)) {
            bests[cell] = { time: value, car: car.name, lap: lap.lap, at: lap.at };
          }
        }
      }
      cars.push({
        ...car, laps, pitStops, inPits, lapsCompleted, personalBests,
        stintLaps: inPits ? 0 : Math.max(0, lapsCompleted - stintStart),
      });
    }
    for (const cell of CELLS) if (bests[cell]) delete bests[cell].at;
    past.bests = bests;
    past.cars = cars;
    for (const car of cars) {
      past.byName.set(car.name, car);
      if (car.slot !== null) past.bySlot.set(car.slot, car);
    }
    return past;
  }

  /** Session time at which lap `n` began: the first car's completion of lap
   *  n - 1 (the leader crossing the line), up to the next whole millisecond,
   *  as the samples' times are rounded (so the sample that saw the lap end
   *  lies at or before it); null when no car completed it. */
  lapStart(n) {
    let start = null;
    for (const car of this.cars) {
      for (const lap of car.laps) {
        if (lap.lap === n - 1 && typeof lap.at === 'number' && (start === null || lap.at < start)) start = lap.at;
      }
    }
    return start === null ? null : Math.ceil(start * 1000) / 1000;
  }

  /** State of `cell` of lap `lap` of `car` against the bests now held:
   *  "session", "personal" or null. Worked out anew rather than read from the
   *  lap's own `best`, which was true only when that lap was fetched. */
  lapCellState(car, lap, cell) {
    const session = this.bests?.[cell];
    if (session && session.car === car.name && session.lap === lap) return 'session';
    const personal = car.personalBests?.[cell];
    if (personal && personal.lap === lap) return 'personal';
    return null;
  }

  /** State of a live time of `car` in `cell` (a sector of the lap in
   *  progress, or the last lap): better than the session's best (or its own
   *  session best) is purple, as good as its own best is green. */
  timeState(car, cell, time) {
    if (!isTime(time)) return null;
    const session = this.bests?.[cell];
    // A time level with the session best is purple only for the car that set
    // it first, as the relay's own lap records have it.
    if (session && isTime(session.time)) {
      if (time < session.time - SAME_TIME) return 'session';
      if (time <= session.time + SAME_TIME && session.car === car?.name) return 'session';
    }
    const personal = car?.personalBests?.[cell];
    if (personal && isTime(personal.time) && time <= personal.time + SAME_TIME) return 'personal';
    return null;
  }

  /** Pit stop and stint columns of the car in `slot`: texts, "" when unknown. */
  pitColumns(slot) {
    const car = this.bySlot.get(slot);
    if (car === undefined) return { stops: '', stint: '' };
    return { stops: String(car.pitStops.length), stint: car.inPits ? 'Pit' : String(car.stintLaps) };
  }

  /** The lap history of the car in `slot`, newest lap first: per lap its
   *  times, each with its state, place, gap and pit marks. */
  history(slot) {
    const car = this.bySlot.get(slot);
    if (car === undefined) return null;
    const rows = [];
    for (let i = car.laps.length - 1; i >= 0; i--) {
      const lap = car.laps[i];
      const times = {};
      for (const cell of CELLS) {
        const value = cell === 'lap' ? lap.time : lap[cell];
        times[cell] = { time: isTime(value) ? value : null, state: this.lapCellState(car, lap.lap, cell) };
      }
      rows.push({
        lap: lap.lap,
        times,
        place: lap.place,
        gap: lap.gap,
        lapsDown: lap.lapsDown ?? 0,
        pit: lap.inLap && lap.outLap ? 'In/Out' : lap.inLap ? 'In' : lap.outLap ? 'Out' : '',
      });
    }
    return { name: car.name, stops: car.pitStops.length, stintLaps: car.stintLaps, rows };
  }

  /**
   * The race chart's data, by the rule the desktop's chart follows too
   * (tests/rules/race-chart.json). `mode` "gap": seconds behind the leader at
   * the line per lap (the race trace); "place": place per lap (the lap chart).
   * A lap with a place (and, for gaps, a gap that is a number) is a point;
   * each line is a list of runs of consecutive laps, so a lap the relay missed
   * leaves a break that nothing is drawn across. `top`/`bottom` bound the value
   * axis: places from 1 to the field's size (at least 2); gaps from 0 to 10 %
   * under the last car on the leader's lap, at least 5 s (a lapped car's time
   * behind would squash the rest), `clipped` marking points beyond it, which
   * are drawn on the bottom edge.
   */
  chart(mode) {
    const lines = [];
    let lastLap = 0;
    let firstLap = Infinity;
    let largest = 0;
    for (const car of this.cars) {
      const runs = [];
      let previousLap = null;
      for (const lap of car.laps) {
        let value = null;
        if (lap.place > 0) {
          if (mode === 'place') value = lap.place;
          else if (typeof lap.gap === 'number' && Number.isFinite(lap.gap)) value = Math.max(0, lap.gap);
        }
        if (value === null) {
          previousLap = null;
          continue;
        }
        if (previousLap === null || lap.lap !== previousLap + 1) runs.push([]);
        runs[runs.length - 1].push({ lap: lap.lap, value });
        previousLap = lap.lap;
        lastLap = Math.max(lastLap, lap.lap);
        firstLap = Math.min(firstLap, lap.lap);
        if (mode === 'place' || !((lap.lapsDown ?? 0) > 0)) largest = Math.max(largest, value);
      }
      if (runs.length > 0) lines.push({ name: car.name, slot: car.slot, runs });
    }
    const span = { firstLap: lines.length ? firstLap : 0, lastLap };
    if (mode === 'place') {
      const bottom = Math.max(2, largest, this.cars.length);
      for (const line of lines) for (const run of line.runs) for (const point of run) point.clipped = false;
      return { mode, lines, ...span, top: 1, bottom };
    }
    // Some room under the last car, whole seconds, and never a scale of
    // nothing. The thousandth taken off keeps a gap whose tenth more is a
    // whole second (20 s: 22 s, where 20 * 1.1 is a hair above 22) on it.
    const bottom = Math.max(5, Math.ceil(largest * 1.1 - 1e-3));
    for (const line of lines) for (const run of line.runs) for (const point of run) point.clipped = point.value > bottom;
    return { mode, lines, ...span, top: 0, bottom };
  }
}
