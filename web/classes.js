// Classes of a multi-class field: each car's place, gap to the class leader
// and interval to the car ahead in its class, and a stable colour per class.
// The desktop and the relay have the same rule (analytics/ClassStandings);
// tests/rules/class-standings.json and class-colours.json hold the cases both
// must pass.

/** Colours a class can get, never purple or green, which mean bests. */
export const CLASS_PALETTE = ['#e6194b', '#4363d8', '#f58231', '#42d4f4', '#f032e6', '#ffe119', '#469990', '#9a6324'];
/** The colour of a car whose class is not known. */
export const NO_CLASS_COLOUR = '#808080';

const encoder = new TextEncoder();

/** Index into CLASS_PALETTE for a class name: its UTF-8 bytes hashed (32-bit
 *  FNV-1a), so every screen agrees without agreeing on an order; -1 for none. */
export function classColourIndex(name) {
  if (typeof name !== 'string' || name === '') return -1;
  let hash = 2166136261;
  for (const byte of encoder.encode(name)) {
    hash ^= byte;
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash % CLASS_PALETTE.length;
}

export function classColour(name) {
  const index = classColourIndex(name);
  return index < 0 ? NO_CLASS_COLOUR : CLASS_PALETTE[index];
}

const isOut = (car) => car.finish === 'dnf' || car.finish === 'dq';
const hasBest = (car) => typeof car.bestLap === 'number' && car.bestLap > 0;

/** Laps `car` is behind `leader`: the standings' rule (one less while the car
 *  is ahead on the lap), never negative. */
function lapsBehind(leader, car) {
  let behind = leader.laps - car.laps;
  if (car.lapDistance > leader.lapDistance) behind--;
  return Math.max(0, behind);
}

/**
 * Rows for `cars` (each {slot, place, laps, lapDistance, gap, finish, bestLap,
 * carClass}) in overall running order (place; cars without a place last, by
 * slot): {slot, carClass, place, classPlace, gap, interval, lapsDown}. In a
 * `race` gap and interval come from the time behind the leader, s (null for
 * the class leader, a car laps down or out); otherwise they are best-lap
 * differences (null without a time).
 */
export function classStandings(cars, race) {
  const placeKey = (car) => (Number.isInteger(car.place) && car.place > 0 ? car.place : 256);
  const order = [...cars].sort((a, b) => placeKey(a) - placeKey(b) || a.slot - b.slot);
  const fronts = new Map();
  const rows = [];
  for (const car of order) {
    const carClass = typeof car.carClass === 'string' ? car.carClass : '';
    const row = { slot: car.slot, carClass, place: car.place ?? 0, classPlace: 1, gap: null, interval: null, lapsDown: 0 };
    const front = fronts.get(carClass);
    if (front === undefined) {
      fronts.set(carClass, { leader: car, ahead: car, count: 1 });
    } else {
      row.classPlace = ++front.count;
      const { leader, ahead } = front;
      if (race) {
        // An interval is never negative: the simulator measures each gap at
        // the car's own last timing point.
        if (!isOut(car)) {
          row.lapsDown = lapsBehind(leader, car);
          if (row.lapsDown === 0 && typeof car.gap === 'number') {
            if (typeof leader.gap === 'number') row.gap = Math.max(0, car.gap - leader.gap);
            if (!isOut(ahead) && typeof ahead.gap === 'number') row.interval = Math.max(0, car.gap - ahead.gap);
          }
        }
      } else if (hasBest(car)) {
        if (hasBest(leader)) row.gap = car.bestLap - leader.bestLap;
        if (hasBest(ahead)) row.interval = car.bestLap - ahead.bestLap;
      }
      front.ahead = car;
    }
    rows.push(row);
  }
  return rows;
}
