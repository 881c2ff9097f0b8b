// The page's look at the past: the relay's recording of the session, fetched
// a minute ("stretch") at a time from GET /api/history as the push channel's
// own messages and fed in order into a TimingModel of its own, so a moment of
// the past is drawn by the same rules as live. Its model holds exactly what
// the relay had at the position asked for: every message up to it, none after.
// No DOM in here, so the rules can be checked outside a browser too.

import { TimingModel } from './model.js';

/** Seconds of session time one stretch of /api/history covers. */
export const STRETCH_SECONDS = 60;
/** The delay setting's bounds, in seconds. */
export const MAX_DELAY = 300;
/** The replay speeds offered, slowest first. */
export const SPEEDS = [0.25, 0.5, 1, 2, 4, 8];
/** The skips offered, in seconds. */
export const SKIPS = [-60, -10, 10, 60];

// An open stretch is asked for again at most this often (ms) while the
// position waits for its newer samples.
const REFETCH_INTERVAL = 1000;

/** The stretch holding session time `time`. */
export function stretchOf(time) {
  return Math.floor(time / STRETCH_SECONDS);
}

/** A delay setting as kept: whole seconds from 0 to MAX_DELAY; 0 for
 *  anything that is not a number. */
export function clampDelay(value) {
  const seconds = Math.round(Number(value));
  if (!Number.isFinite(seconds) || seconds <= 0) return 0;
  return Math.min(MAX_DELAY, seconds);
}

/** `time` kept within [first, last] (either may be null: no bound). */
export function clampTime(time, first, last) {
  let t = time;
  if (typeof last === 'number' && t > last) t = last;
  if (typeof first === 'number' && t < first) t = first;
  return t;
}

export class ReplayFeed {
  /** `fetchStretch(n)` resolves to a /api/history?stretch=n body, or null
   *  when it could not be had (asked again later). */
  constructor(fetchStretch) {
    this.fetchStretch = fetchStretch;
    this.stretches = new Map(); // n -> {closed, messages, fetchedAt}
    this.loading = new Set();
    this.first = null; // session time of the recording's first sample, once known
    this.reset();
  }

  /** Forgets the fed state (not the stretches held). */
  reset() {
    this.model = new TimingModel();
    this.position = null; // every message up to this time has been fed
    this.next = null; // {stretch, index}: the message to feed next
  }

  /** Forgets everything: another session. */
  clear() {
    this.stretches.clear();
    this.first = null;
    this.reset();
  }

  /** The recording's first sample (GET /api/history's "first"): the
   *  stretches before it hold nothing. */
  setFirst(time) {
    this.first = typeof time === 'number' ? time : null;
  }

  /** The stretch `n` as held: before the recording an empty closed one;
   *  undefined when not fetched yet. */
  stretch(n) {
    if (n < 0 || (this.first !== null && n < stretchOf(this.first))) return { closed: true, messages: [] };
    return this.stretches.get(n);
  }

  /** True when the stretch `n` as held may lack samples up to `position`. */
  stale(n, position) {
    const held = this.stretch(n);
    if (held === undefined) return true;
    if (held.closed) return false;
    const last = held.messages.length > 0 ? held.messages[held.messages.length - 1].time : -Infinity;
    // The stretch before the position's is needed whole.
    return n < stretchOf(position) || last < position;
  }

  /** True once every message up to `position` is at hand. */
  ready(position) {
    const wanted = stretchOf(position);
    return !this.stale(wanted - 1, position) && !this.stale(wanted, position);
  }

  /** Fetches what `position` needs and is stale (the stretch before its own
   *  too, so the first seconds of a stretch have samples to blend from), an
   *  open stretch at most once a second. Resolves when those answered. */
  async load(position) {
    const wanted = stretchOf(position);
    const jobs = [];
    for (const n of [wanted - 1, wanted]) {
      if (this.loading.has(n) || !this.stale(n, position)) continue;
      const held = this.stretches.get(n);
      if (held !== undefined && performance.now() - held.fetchedAt < REFETCH_INTERVAL) continue;
      jobs.push(this.fetchOne(n));
    }
    await Promise.all(jobs);
  }

  async fetchOne(n) {
    this.loading.add(n);
    try {
      const body = await this.fetchStretch(n);
      const held = this.stretches.get(n);
      if (body && Array.isArray(body.messages)) {
        const messages = body.messages.filter((m) => m && typeof m.time === 'number');
        // A copy fetched earlier may be the longer one if answers crossed.
        if (held === undefined || held.messages.length <= messages.length) {
          this.stretches.set(n, { closed: body.closed === true, messages, fetchedAt: performance.now() });
          return;
        }
      }
      if (held !== undefined) held.fetchedAt = performance.now();
      else this.stretches.set(n, { closed: false, messages: [], fetchedAt: performance.now() });
    } finally {
      this.loading.delete(n);
    }
  }

  /**
   * Feeds the model up to `position`: onward from where it is when the
   * position did not go back, else afresh from the start of the stretch
   * before it. Returns whether a sample (or a whole new state) was taken.
   */
  advance(position) {
    if (this.position === null || position < this.position) {
      this.reset();
      this.next = { stretch: Math.max(0, stretchOf(position) - 1), index: 0 };
    }
    let changed = false;
    for (;;) {
      const held = this.stretch(this.next.stretch);
      if (held === undefined) break;
      if (this.next.index >= held.messages.length) {
        // An open stretch may grow yet; the next one is fed once it closed.
        if (!held.closed || this.next.stretch >= stretchOf(position)) break;
        this.next = { stretch: this.next.stretch + 1, index: 0 };
        continue;
      }
      const message = held.messages[this.next.index];
      if (message.time > position) break;
      const change = this.model.apply(message);
      if (change !== null && (change.sample || change.newSession || change.status)) changed = true;
      this.next.index++;
    }
    this.position = position;
    return changed;
  }
}
