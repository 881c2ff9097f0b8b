// The race context on the page: the phase banner (full-course yellow, session
// stopped), the weather line, the class filter's choices and the race-control
// feed. The texts are worked out without the DOM (raceContextTexts, so they
// can be checked outside a browser); RaceControl keeps the elements. Main
// thread only.

import { classColour } from './classes.js';
import { formatTime } from './standings.js';

/** Events the panel keeps; older ones scroll away for good. */
export const EVENTS_SHOWN = 200;

const BANNERS = {
  'full-course-yellow': 'Full-course yellow',
  stopped: 'Session stopped',
};

function number(value, digits) {
  return typeof value === 'number' && Number.isFinite(value) ? value.toFixed(digits) : '?';
}

/** Sector numbers (1 to 3) under a local yellow in `sectorYellows` ([bool x3]). */
export function yellowSectors(sectorYellows) {
  if (!Array.isArray(sectorYellows)) return [];
  const sectors = [];
  sectorYellows.forEach((on, i) => {
    if (on === true && i < 3) sectors.push(i + 1);
  });
  return sectors;
}

/** What the page shows of the session's context in `model` (a TimingModel):
 *  {available, banner: {phase, text} or null, weather, yellows: [sector]}. */
export function raceContextTexts(model) {
  const context = model.context ?? {};
  const available = context.contextAvailable === true;
  if (!available) return { available, banner: null, weather: 'Not available', yellows: [] };
  const phaseText = BANNERS[context.phase];
  const banner = phaseText === undefined ? null : { phase: context.phase, text: phaseText };
  const yellows = yellowSectors(context.sectorYellows);
  let weather = 'Unknown';
  const w = context.weather;
  if (w && typeof w === 'object') {
    // Rain and wetness from 0 to 1 read as percentages.
    const rain = typeof w.rain === 'number' && w.rain > 0 ? `rain ${number(w.rain * 100, 0)}%` : 'dry';
    weather = `Air ${number(w.air, 1)} °C · track ${number(w.track, 1)} °C · ${rain} · wet ${number((w.wetOnPath ?? NaN) * 100, 0)}%`;
  }
  return { available, banner, weather, yellows };
}

/** The class names of `cars` (the model's newest cars), sorted, without "". */
export function classNames(cars) {
  const names = new Set();
  for (const car of cars) if (typeof car.class === 'string' && car.class !== '') names.add(car.class);
  return [...names].sort();
}

function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

export class RaceControl {
  /** `onFilter(name or null)` is called when the class filter changes. */
  constructor(doc, initialFilter, onFilter) {
    this.banner = doc.getElementById('phase-banner');
    this.weather = doc.getElementById('weather');
    this.select = doc.getElementById('class-filter');
    this.feed = doc.getElementById('race-control');
    this.feedState = doc.getElementById('race-control-state');
    this.filter = initialFilter;
    this.next = 0; // the sequence after the newest event shown
    // The first sequence that may be missing below `next` (a gap to fill
    // from /api/events), or null when none is.
    this.missingFrom = null;
    this.classes = [];
    this.select.addEventListener('change', () => {
      this.filter = this.select.value === '' ? null : this.select.value;
      onFilter(this.filter);
    });
    this.showClasses([]);
  }

  /** Shows the context of `model`'s newest sample. */
  update(model) {
    const texts = raceContextTexts(model);
    const bannerText = texts.banner === null ? '' : texts.banner.text;
    this.banner.hidden = texts.banner === null;
    this.banner.dataset.phase = texts.banner === null ? '' : texts.banner.phase;
    setText(this.banner, bannerText);
    this.weather.dataset.state = texts.available ? 'available' : 'unavailable';
    setText(this.weather, texts.weather);
    this.feed.dataset.available = texts.available ? 'true' : 'false';
    if (this.feed.children.length === 0) {
      setText(this.feedState, texts.available ? 'Nothing has happened yet.' : 'Not available from this server.');
    }
    this.showClasses(classNames(model.cars.values()));
  }

  // The filter lists the classes on track, and keeps one asked for by the
  // address even before any car of it shows up.
  showClasses(names) {
    if (this.filter !== null && !names.includes(this.filter)) names = [...names, this.filter].sort();
    if (names.join('\n') === this.classes.join('\n')) return;
    this.classes = names;
    while (this.select.options.length > 1) this.select.remove(1);
    for (const name of names) {
      const option = document.createElement('option');
      option.value = name;
      option.textContent = name;
      this.select.appendChild(option);
    }
    this.select.value = this.filter ?? '';
  }

  /** Takes the events of an "events" message or an /api/events answer, in
   *  any order (a gap filled late goes to its place); true when events are
   *  missing before them (ask /api/events from `missingFrom`). */
  addEvents(body) {
    if (!body || !Array.isArray(body.events)) return false;
    let gap = false;
    for (const event of body.events) {
      if (!event || typeof event.seq !== 'number' || !Number.isInteger(event.seq) || event.seq < 0) continue;
      if (this.feed.querySelector(`li[data-seq="${event.seq}"]`) !== null) continue;
      if (event.seq > this.next) {
        gap = true;
        if (this.missingFrom === null) this.missingFrom = this.next;
      }
      this.next = Math.max(this.next, event.seq + 1);
      // Newest first: before the first one shown that is older.
      const older = [...this.feed.children].find((li) => Number(li.dataset.seq) < event.seq);
      this.feed.insertBefore(this.item(event), older ?? null);
    }
    while (this.feed.children.length > EVENTS_SHOWN) this.feed.lastElementChild.remove();
    if (this.feed.children.length > 0) setText(this.feedState, '');
    return gap;
  }

  /** An /api/events answer from `from` came: what the relay keeps of
   *  the gap is now shown. */
  gapFilled(body, from) {
    this.addEvents(body);
    if (this.missingFrom !== null && from <= this.missingFrom) this.missingFrom = null;
  }

  /** A new session starts the feed's list afresh (the numbers go on). */
  clear() {
    this.feed.replaceChildren();
  }

  item(event) {
    const li = document.createElement('li');
    li.dataset.seq = String(event.seq);
    li.dataset.kind = typeof event.kind === 'string' ? event.kind : '';
    const when = document.createElement('span');
    when.className = 'when';
    when.textContent = formatTime(event.time, true, true);
    const what = document.createElement('span');
    what.className = 'what';
    // Texts are the server's: always as text, never as markup.
    what.textContent = typeof event.text === 'string' ? event.text : '';
    if (typeof event.class === 'string' && event.class !== '') {
      li.dataset.class = event.class;
      what.style.setProperty('--class-colour', classColour(event.class));
    }
    li.append(when, what);
    return li;
  }
}
