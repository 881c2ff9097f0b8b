// The overlays' rules without the DOM: the options of an overlay's address,
// what the producer's choice and the address decide together, and the texts of
// the tower, the battle box, the ticker and the session box, all worked out
// from the page's own model and standings rules (../standings.js), so the
// overlays and the page never disagree. Checked under node as well.

import { clampDelay } from '../replay.js';
import { formatTime, sessionName, standingsTexts } from '../standings.js';

export const KINDS = ['tower', 'battle', 'ticker', 'map', 'session'];

/** The options every overlay takes, with their defaults. */
export const DEFAULTS = {
  rows: 20,
  class: '',
  car: null,
  gap: null, // null: the producer's choice (leader when it has none)
  theme: 'dark',
  scale: 1,
  bg: 'transparent',
  delay: 0,
};

export const LIMITS = { rows: [1, 40], scale: [0.5, 2], car: [0, 9999] };

function clamp(value, [low, high]) {
  return Math.min(high, Math.max(low, value));
}

/**
 * The options of a query string ("?rows=10&theme=light"). Unknown keys are
 * ignored; a value that is not one of the key's kind leaves its default;
 * numbers out of range are clamped. `explicit` lists the keys given validly
 * (those pin the overlay against the producer's choice).
 */
export function parseOptions(search) {
  const params = new URLSearchParams(search);
  const options = { ...DEFAULTS };
  const explicit = new Set();
  const number = (key) => {
    if (!params.has(key)) return null;
    const text = params.get(key).trim();
    const value = Number(text);
    return text !== '' && Number.isFinite(value) ? value : null;
  };
  const rows = number('rows');
  if (rows !== null) options.rows = clamp(Math.round(rows), LIMITS.rows);
  const scale = number('scale');
  if (scale !== null) options.scale = clamp(scale, LIMITS.scale);
  const car = number('car');
  if (car !== null && Number.isInteger(car)) {
    options.car = clamp(car, LIMITS.car);
    explicit.add('car');
  }
  const delay = number('delay');
  if (delay !== null) options.delay = clampDelay(delay);
  if (params.has('class')) {
    const name = params.get('class').trim().slice(0, 40);
    if (name !== '') {
      options.class = name;
      explicit.add('class');
    }
  }
  const gap = params.get('gap');
  if (gap === 'leader' || gap === 'interval') {
    options.gap = gap;
    explicit.add('gap');
  }
  const theme = params.get('theme');
  if (theme === 'dark' || theme === 'light') options.theme = theme;
  const bg = params.get('bg');
  if (bg !== null && (bg === 'transparent' || /^#[0-9a-fA-F]{6}$/.test(bg))) options.bg = bg.toLowerCase();
  return { ...options, explicit };
}

/** The overlay of a path ("/overlay/tower"), or null. */
export function kindOf(pathname) {
  const name = pathname.replace(/\/+$/, '').split('/').pop();
  return KINDS.includes(name) ? name : null;
}

/** A producer message as the relay sends it, or null for anything else. */
export function producerState(message) {
  if (!message || message.type !== 'producer') return null;
  const car = (v) => (Number.isInteger(v) && v >= 0 ? v : null);
  const battle = Array.isArray(message.battle) && message.battle.length === 2 ? message.battle.map(car) : null;
  return {
    focus: car(message.focus),
    battle: battle && battle[0] !== null && battle[1] !== null ? battle : null,
    ticker: message.ticker !== false,
    class: typeof message.class === 'string' ? message.class : '',
    gap: message.gap === 'interval' ? 'interval' : 'leader',
  };
}

/** What an overlay shows: the address's options where given, the
 *  producer's choice for the rest. */
export function effective(options, producer) {
  const p = producer ?? { focus: null, battle: null, ticker: true, class: '', gap: 'leader' };
  return {
    focus: options.explicit.has('car') ? options.car : p.focus,
    battle: options.explicit.has('car') ? null : p.battle,
    ticker: p.ticker,
    class: options.explicit.has('class') ? options.class : p.class,
    gap: options.explicit.has('gap') ? options.gap : p.gap,
  };
}

/** "Firstname Lastname" as a tower shows it: "F. LASTNAME" (the whole name
 *  when it is one word). */
export function shortName(name) {
  const parts = String(name ?? '').trim().split(/\s+/).filter(Boolean);
  if (parts.length === 0) return '';
  if (parts.length === 1) return parts[0];
  return `${parts[0][0]}. ${parts[parts.length - 1].toUpperCase()}`;
}

/** A class's colour: the same name gives the same colour on every overlay. */
export function classColour(name) {
  if (!name) return 'transparent';
  let hash = 0;
  for (const c of String(name)) hash = (hash * 31 + c.codePointAt(0)) >>> 0;
  return `hsl(${hash % 360} 75% 55%)`;
}

function secondsText(value) {
  return `+${value.toFixed(3)}`;
}

/**
 * The tower's rows: the standings of `model` (the page's rule) cut to the
 * class `view.class` when the cars carry classes, with gaps to the class
 * leader or intervals to the car ahead (`view.gap`), at most `rows` rows.
 * A car that is not in the session is simply not there.
 */
export function towerRows(model, clock, view, rows) {
  const texts = standingsTexts(model, clock);
  const out = [];
  let first = null;
  let ahead = null;
  for (const row of texts.rows) {
    const car = model.cars.get(row.slot) ?? {};
    const carClass = typeof car.class === 'string' ? car.class : '';
    if (view.class && carClass !== view.class) continue;
    let gap = view.gap === 'interval' ? row.cells.interval : row.cells.gap;
    if (view.class && texts.race && first !== null && /^\d/.test(row.cells.gap)) {
      // Within a class the reference is the class's leader, or the car ahead in it.
      const ref = view.gap === 'interval' ? ahead : first;
      if (typeof car.gap === 'number' && typeof ref?.gap === 'number') gap = secondsText(Math.max(0, car.gap - ref.gap));
    } else if (/^\d/.test(gap) && texts.race) {
      gap = `+${gap}`;
    }
    if (out.length === 0) gap = texts.race ? (view.gap === 'interval' ? 'Interval' : 'Leader') : row.cells.gap;
    out.push({
      slot: row.slot,
      place: out.length + 1,
      number: String(row.slot),
      name: shortName(car.name),
      class: carClass,
      colour: classColour(carClass),
      gap,
      mark: car.finish === 'dnf' || car.finish === 'dq' ? 'OUT' : car.inPits ? 'PIT' : '',
      focus: row.slot === view.focus,
    });
    if (first === null) first = car;
    ahead = car;
    if (out.length >= rows) break;
  }
  return out;
}

/**
 * The two cars of the battle box: `pair` (two car numbers) when both are in
 * the session; the focus car and the car ahead of it (or behind, for the
 * leader); else the closest fight, the smallest interval between cars on
 * the leader's lap and out of the pits. null when there is none.
 */
export function pickBattle(model, view) {
  const byPlace = model.newest().byPlace.filter((car) => car !== undefined);
  const find = (slot) => byPlace.find((car) => car.slot === slot);
  if (view.battle) {
    const [a, b] = view.battle.map(find);
    if (a === undefined || b === undefined) return null;
    return a.place <= b.place ? [a, b] : [b, a];
  }
  if (view.focus !== null) {
    const i = byPlace.findIndex((car) => car.slot === view.focus);
    if (i < 0) return null;
    if (byPlace.length < 2) return null;
    return i === 0 ? [byPlace[0], byPlace[1]] : [byPlace[i - 1], byPlace[i]];
  }
  const leader = byPlace[0];
  let best = null;
  for (let i = 1; i < byPlace.length; i++) {
    const a = byPlace[i - 1];
    const b = byPlace[i];
    if (a.inPits || b.inPits || typeof a.gap !== 'number' || typeof b.gap !== 'number') continue;
    if (leader && b.laps < leader.laps - 1) continue;
    const interval = b.gap - a.gap;
    if (best === null || interval < best.interval) best = { interval, pair: [a, b] };
  }
  return best === null ? null : best.pair;
}

/** The battle box's texts for `pair` with the analytics `raceLog`: the
 *  interval now, its trend over the last laps (seconds per lap, negative
 *  closing) and each car's last three laps. */
export function battleTexts(pair, raceLog, laps = 3) {
  const [a, b] = pair;
  const interval = typeof a.gap === 'number' && typeof b.gap === 'number' ? Math.max(0, b.gap - a.gap) : null;
  const logged = (car) => {
    const known = raceLog?.bySlot.get(car.slot);
    return known !== undefined && known.name === car.name ? known : null;
  };
  const la = logged(a);
  const lb = logged(b);
  let trend = null;
  if (la && lb) {
    // The interval at the line on each lap both completed, the last few.
    const gapsA = new Map(la.laps.filter((l) => typeof l.gap === 'number').map((l) => [l.lap, l.gap]));
    const series = lb.laps
      .filter((l) => typeof l.gap === 'number' && gapsA.has(l.lap))
      .map((l) => l.gap - gapsA.get(l.lap))
      .slice(-4);
    if (series.length >= 2) trend = (series[series.length - 1] - series[0]) / (series.length - 1);
  }
  const lastLaps = (known) =>
    (known ? known.laps.filter((l) => typeof l.time === 'number' && l.time > 0).slice(-laps).reverse() : []).map((l) =>
      formatTime(l.time, false, false));
  return {
    cars: [a, b].map((car) => ({ slot: car.slot, place: car.place, number: String(car.slot), name: shortName(car.name) })),
    interval: interval === null ? '' : interval.toFixed(3),
    trend: trend === null ? '' : trend < -0.05 ? `closing ${(-trend).toFixed(2)} s/lap` : trend > 0.05 ? `pulling away ${trend.toFixed(2)} s/lap` : 'steady',
    lastLaps: [lastLaps(la), lastLaps(lb)],
  };
}

/**
 * Watches the timing and the analytics for what the ticker tells: a new
 * leader, a car entering the pits, a new fastest lap; or the race-control
 * lines when the relay's feed carries them. `take` returns the events new
 * since the last call, oldest first; the first call only learns the state.
 */
export class TickerFeed {
  constructor() {
    this.primed = false;
    this.leader = null;
    this.best = null;
    this.stops = new Map(); // car name -> stops seen
  }

  take(model, raceLog) {
    const events = [];
    const leader = model.newest().byPlace.find((car) => car !== undefined);
    if (leader && leader.slot !== this.leader) {
      if (this.primed && this.leader !== null) events.push({ kind: 'lead', text: `New leader: ${leader.name}` });
      this.leader = leader.slot;
    }
    const best = model.bestLap;
    if (best && best.time > 0.0005 && (this.best === null || best.time < this.best - 0.0005)) {
      const holder = model.cars.get(best.slot);
      if (this.primed && holder) events.push({ kind: 'fastest', text: `Fastest lap: ${holder.name} ${formatTime(best.time, false, false)}` });
      this.best = best.time;
    }
    for (const car of raceLog?.cars ?? []) {
      const seen = this.stops.get(car.name);
      const count = car.pitStops.length;
      if (seen !== undefined && count > seen && this.primed) {
        events.push({ kind: 'pit', text: `Pit stop: ${car.name} (stop ${count})` });
      }
      this.stops.set(car.name, count);
    }
    this.primed = true;
    return events;
  }
}

/** The session box's texts: the session's name, the time or laps left and
 *  the phase (the relay's when it says one; else worked out from the leader). */
export function sessionTexts(model, clock) {
  const texts = standingsTexts(model, clock);
  const session = model.session ?? {};
  let left = texts.header.time;
  if (texts.race && session.maxLaps > 0 && session.maxLaps < 10000) left = `Lap ${texts.header.laps}`;
  const leader = model.newest().byPlace.find((car) => car !== undefined);
  let phase = typeof session.phase === 'string' ? session.phase : '';
  if (!phase) {
    if (model.upstream !== 'live') phase = 'Waiting';
    else if (leader?.finish === 'finished') phase = 'Chequered flag';
    else phase = model.valid ? 'Green' : 'Waiting';
  }
  return { name: model.session ? sessionName(session.number) : '', track: session.track ?? '', left, phase };
}
