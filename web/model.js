// The page's copy of the relay's timing: the session, every car's newest
// fields, and the recent samples the map and scanner are interpolated from.
// Fed with the push channel's messages in arrival order; no DOM in here, so
// the rules can be checked outside a browser too.

/** Seconds of session time the displays are drawn behind the newest data. */
export const DISPLAY_DELAY = 3.0;

// Only the last few seconds are ever blended (the clock runs 3 s behind);
// older samples are dropped so a long session does not grow the page.
const KEPT_SECONDS = 60;

// pi/2 rounded to float32, and a full turn, as the heading blend uses them.
const QUARTER_TURN = 1.5707963705062866;
const FULL_TURN = 6.283185307179586;

// The fields kept with each sample: the blended ones, and the lap count that
// goes with the blended lap distance.
const BLENDED = ['place', 'laps', 'lapDistance', 'gap', 'x', 'z', 'heading'];

// The session's race context as full and delta messages carry it (a delta
// only when some of it changed).
const CONTEXT_KEYS = ['contextAvailable', 'phase', 'yellow', 'sectorYellows', 'startLights', 'weather'];

function blend(a, b, c) {
  return a + c * (b - a);
}

/** Lap distance between two samples, and whether it lies on the later
 *  sample's lap: a car that crossed the line in between is blended up to the
 *  lap length on the old lap, then from 0 on the new one. */
export function blendLapDistance(a, b, c, lapLength) {
  if (!(lapLength > 0)) return { distance: blend(a, b, c), newLap: false };
  const L = lapLength;
  if (Math.abs(a - b) / L < 0.5) return { distance: blend(a, b, c), newLap: false };
  const r = (L - a) / (b + L - a);
  if (c <= r) return { distance: a + c * (L + b - a), newLap: false };
  const onNewLap = a - L;
  return { distance: onNewLap + c * (b - onNewLap), newLap: true };
}

/** Heading blend that turns the short way across +-pi; the result may lie
 *  outside -pi..pi, the drawing only takes its sine and cosine. */
export function blendHeading(a, b, c) {
  if (a < -QUARTER_TURN && b > QUARTER_TURN) return a + c * (b - FULL_TURN - a);
  if (a > QUARTER_TURN && b < -QUARTER_TURN) {
    const shifted = a - FULL_TURN;
    return shifted + c * (b - shifted);
  }
  return blend(a, b, c);
}

/** Index i of the pair (i, i + 1) of `samples` (by ascending time) to blend at
 *  `time`: the first whose later sample is not before it, pair 0 when `time`
 *  lies before every sample; -1 when it lies after the newest or there is no pair. */
export function findPair(samples, time) {
  if (samples.length < 2 || Number.isNaN(time)) return -1;
  let lo = 1;
  let hi = samples.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (samples[mid].time < time) lo = mid + 1;
    else hi = mid;
  }
  return lo === samples.length ? -1 : lo - 1;
}

/** The blended state of every car present in both samples, by slot, at `time`
 *  (place, laps, lap distance, gap, position, heading). Before the oldest
 *  sample the first pair is extrapolated backwards; after the newest the
 *  newest values are held. */
export function interpolate(samples, time, lapLength) {
  const out = new Map();
  if (samples.length < 2) return out;
  const i = findPair(samples, time);
  if (i < 0) {
    for (const [slot, b] of samples[samples.length - 1].cars) out.set(slot, { ...b });
    return out;
  }
  const first = samples[i];
  const second = samples[i + 1];
  const d = second.time - first.time;
  const c = Math.abs(d) > 0.0001 ? (time - first.time) / d : 0;
  for (const [slot, a] of first.cars) {
    const b = second.cars.get(slot);
    if (b === undefined) continue;
    const lap = blendLapDistance(a.lapDistance, b.lapDistance, c, lapLength);
    out.set(slot, {
      place: a.place,
      // The count of the lap the blended distance lies on: the newest count
      // with a distance from 3 s earlier would put the whole field a lap
      // down each time the leader crosses the line.
      laps: lap.newLap ? b.laps : a.laps,
      lapDistance: lap.distance,
      gap: a.gap === null || b.gap === null ? b.gap : blend(a.gap, b.gap, c),
      x: blend(a.x, b.x, c),
      z: blend(a.z, b.z, c),
      heading: blendHeading(a.heading, b.heading, c),
    });
  }
  return out;
}

function sameSession(a, b) {
  return a !== null && b != null && a.track === b.track && a.number === b.number;
}

export class TimingModel {
  constructor() {
    this.session = null; // {track, number, kind, endTime, maxLaps, lapDistance}
    this.upstream = 'waiting';
    this.seq = null;
    this.time = null;
    this.valid = false;
    this.bestLap = null;
    this.trackEtag = null;
    this.context = { contextAvailable: false }; // the session's race context, as CONTEXT_KEYS
    this.cars = new Map(); // slot -> newest fields, in the relay's order
    this.samples = []; // {time, cars: Map slot -> blended fields}, ascending time
  }

  /** Session time of the newest sample, or null. */
  newestTime() {
    return this.samples.length > 0 ? this.samples[this.samples.length - 1].time : null;
  }

  /** Takes one message of the push channel. Returns what it changed:
   *  {sample, newSession, track, status}, or null when it was ignored (a delta
   *  that does not follow the last message: the relay sends a full one next). */
  apply(msg) {
    if (msg === null || typeof msg !== 'object') return null;
    switch (msg.type) {
      case 'full':
        return this.applyFull(msg);
      case 'delta':
        return this.applyDelta(msg);
      case 'status':
        if (typeof msg.upstream !== 'string') return null;
        this.upstream = msg.upstream;
        return { sample: false, newSession: false, track: false, status: true };
      case 'track':
        if (msg.trackEtag === this.trackEtag) return { sample: false, newSession: false, track: false, status: false };
        this.trackEtag = msg.trackEtag ?? null;
        return { sample: false, newSession: false, track: true, status: false };
      default:
        return null;
    }
  }

  applyFull(msg) {
    if (!Array.isArray(msg.cars) || typeof msg.seq !== 'number') return null;
    const newest = this.newestTime();
    // The stand-in or simulator restarting the same track starts its clock
    // again: a time earlier than the kept samples is a new session too.
    const newSession =
      !sameSession(this.session, msg.session) || (newest !== null && typeof msg.time === 'number' && msg.time < newest);
    if (newSession) this.samples = [];
    this.session = msg.session ?? null;
    if (typeof msg.upstream === 'string') this.upstream = msg.upstream;
    const trackChanged = (msg.trackEtag ?? null) !== this.trackEtag;
    this.trackEtag = msg.trackEtag ?? null;
    this.cars = new Map();
    for (const car of msg.cars) {
      if (car && typeof car.slot === 'number') this.cars.set(car.slot, { ...car });
    }
    this.takeStatus(msg);
    const sample = this.appendSample();
    return { sample, newSession, track: trackChanged, status: true };
  }

  applyDelta(msg) {
    if (this.seq === null || msg.seq !== this.seq + 1 || !Array.isArray(msg.cars)) return null;
    for (const change of msg.cars) {
      if (!change || typeof change.slot !== 'number') continue;
      const car = this.cars.get(change.slot);
      if (car === undefined) this.cars.set(change.slot, { ...change });
      else Object.assign(car, change);
    }
    this.takeStatus(msg);
    return { sample: this.appendSample(), newSession: false, track: false, status: false };
  }

  takeStatus(msg) {
    this.seq = msg.seq;
    if (typeof msg.time === 'number') this.time = msg.time;
    if (typeof msg.valid === 'boolean') this.valid = msg.valid;
    if ('bestLap' in msg) this.bestLap = msg.bestLap ?? null;
    for (const key of CONTEXT_KEYS) if (key in msg) this.context[key] = msg[key] ?? null;
  }

  // Keeps the newest state as a sample when its time has advanced (a repeat of
  // the same instant, or one earlier, adds nothing to blend).
  appendSample() {
    const time = this.time;
    if (!this.valid || typeof time !== 'number' || !Number.isFinite(time)) return false;
    const newest = this.newestTime();
    if (newest !== null && !(time > newest)) return false;
    const cars = new Map();
    for (const [slot, car] of this.cars) {
      const kept = {};
      for (const key of BLENDED) kept[key] = car[key] ?? null;
      cars.set(slot, kept);
    }
    this.samples.push({ time, cars });
    let drop = 0;
    while (this.samples.length - drop > 2 && this.samples[drop + 1].time < time - KEPT_SECONDS) drop++;
    if (drop > 0) this.samples.splice(0, drop);
    return true;
  }

  /** Every car as the newest sample has it (nothing blended), in the shape of `view`. */
  newest() {
    return this.view(null);
  }

  /** Every car at display time `clock`: its newest fields with place, lap
   *  distance, gap, position and heading blended. `cars` in the relay's
   *  order; `byPlace[k]` the car in place k + 1 (or undefined). */
  view(clock) {
    const lapLength = this.session ? this.session.lapDistance : 0;
    const blended = clock === null ? new Map() : interpolate(this.samples, clock, lapLength);
    const cars = [];
    const byPlace = [];
    for (const [slot, car] of this.cars) {
      const b = blended.get(slot);
      const shown = b === undefined ? { ...car } : { ...car, ...b };
      cars.push(shown);
      if (Number.isInteger(shown.place) && shown.place >= 1 && shown.place <= this.cars.size) {
        byPlace[shown.place - 1] = shown;
      }
    }
    return { cars, byPlace };
  }
}
