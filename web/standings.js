// The standings: the header block (track, session, clock, leader, laps, best
// lap) and one table row per place, with the columns the session type needs.
// The texts follow the desktop viewer's; the table is kept and changed cell by
// cell, so a selection, a hover or a screen reader's place survives updates.
// With the race analytics, lap and sector cells are coloured as broadcasts do
// and the pit stop and stint columns are filled.

import { cellClass } from './analytics.js';
import { classColour, classStandings } from './classes.js';

const NO_LAP_TIME = '--:--.---';
const NO_CLOCK = '-:--:--';

const SESSION_NAMES = ['Testing', 'Practice 1', 'Practice 2', 'Practice 3', 'Practice 4', 'Qualifying', 'Warmup', 'Race'];

/** Time text: [h:]m:ss[.ttt]; hours always with `alwaysHours`, else only when
 *  there are some. A value that is not a time gives the "no time" text. */
export function formatTime(seconds, withoutThousandths, alwaysHours) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || Math.abs(seconds) >= 3.6e9) {
    return withoutThousandths ? NO_CLOCK : NO_LAP_TIME;
  }
  // A practice gap can be negative when places and best laps are out of step.
  if (seconds < 0) return '-' + formatTime(-seconds, withoutThousandths, alwaysHours);
  let hours = Math.floor(seconds / 3600);
  let minutes = Math.floor(seconds / 60) - hours * 60;
  const whole = Math.floor(seconds);
  let secs = whole - minutes * 60 - hours * 3600;
  let thousandths = 0;
  if (!withoutThousandths) {
    thousandths = Math.floor((seconds - whole) * 1000 + 0.5);
    if (thousandths >= 1000) {
      // 59.9996 reads 1:00.000, not 0:59.1000.
      thousandths -= 1000;
      const total = hours * 3600 + minutes * 60 + secs + 1;
      hours = Math.floor(total / 3600);
      minutes = Math.floor(total / 60) % 60;
      secs = total % 60;
    }
  }
  const showHours = alwaysHours || hours > 0;
  let text = '';
  if (showHours) text += hours + ':';
  if (minutes < 10 && showHours) text += '0';
  text += minutes;
  text += (secs < 10 ? ':0' : ':') + secs;
  if (!withoutThousandths) text += '.' + String(thousandths).padStart(3, '0');
  return text;
}

function lapText(seconds) {
  return typeof seconds === 'number' && seconds > 0.0005 ? formatTime(seconds, false, false) : NO_LAP_TIME;
}

export function sessionName(number) {
  return Number.isInteger(number) && number >= 0 && number < SESSION_NAMES.length ? SESSION_NAMES[number] : String(number ?? '');
}

/** What the standings show for `model` at display time `clock`: the header
 *  texts, whether the session is a race, and one row per occupied place, in
 *  place order, each with the colour classes of its time cells from `raceLog`
 *  (a RaceLog; optional). Order, gaps, intervals and laps come from the newest
 *  sample, as the desktop viewer takes them: blended 3 s behind, a car that
 *  passed another between two samples kept the older order with a gap already
 *  smaller than the car it was still listed behind. The clock only runs the
 *  session clock. With `classFilter` (a class name) only that class's cars
 *  are listed, with their place, gap and interval within the class. */
export function standingsTexts(model, clock, raceLog = null, classFilter = null) {
  const session = model.session ?? {};
  const race = session.number === 7;
  const byPlace = model.newest().byPlace;
  // The first occupied place leads: a hole at place 1 must not leave the
  // field without a reference.
  const leader = byPlace.find((car) => car !== undefined);

  let time = NO_CLOCK;
  if (typeof clock === 'number' && clock >= 30) {
    const remaining = session.endTime > 0 ? session.endTime - clock : clock - 40;
    if (!(remaining < 0)) time = formatTime(remaining, true, true);
  }

  let laps = '--';
  if (race) {
    laps = leader !== undefined ? String(leader.laps) : '??';
    if (session.maxLaps > 0 && session.maxLaps < 10000) laps += ' / ' + session.maxLaps;
  }

  let best = '--';
  const bestLap = model.bestLap;
  if (race && bestLap && bestLap.time > 0.0005) {
    best = formatTime(bestLap.time, false, false);
    const holder = model.cars.get(bestLap.slot);
    if (holder && holder.name) best += '   ' + holder.name;
  }

  // Places and gaps within each class: the rule the relay and the desktop share.
  const inClass = new Map();
  if (classFilter !== null) {
    const field = byPlace.filter((car) => car !== undefined).map((car) => ({ ...car, carClass: car.class ?? '' }));
    for (const row of classStandings(field, race)) inClass.set(row.slot, row);
  }

  const rows = [];
  let previous;
  for (let i = 0; i < byPlace.length; i++) {
    const car = byPlace[i];
    if (car === undefined) {
      previous = undefined;
      continue;
    }
    if (classFilter !== null && (car.class ?? '') !== classFilter) continue;
    let gap = '';
    let interval = '';
    let bestText = '';
    if (race) {
      if (car.finish === 'dnf') gap = 'DNF';
      else if (car.finish === 'dq') gap = 'DQ';
      else if (previous !== undefined) {
        let lapsDown = 0;
        if (leader !== undefined) {
          lapsDown = leader.laps - car.laps;
          if (car.lapDistance > leader.lapDistance) lapsDown--;
        }
        if (lapsDown >= 1) {
          gap = `${-lapsDown} Laps`;
        } else if (typeof car.gap === 'number') {
          gap = car.gap.toFixed(3);
          // The simulator measures each gap at the car's own last timing point,
          // so within one sample the gaps can disagree with the order (cars in
          // the pit lane); the car ahead is never behind, so such an interval is 0.
          if (typeof previous.gap === 'number') interval = Math.max(0, car.gap - previous.gap).toFixed(3);
        }
      }
      bestText = car.bestLap > 0 ? formatTime(car.bestLap, false, false) : '';
    } else if (car.bestLap > 0) {
      gap = formatTime(car.bestLap, false, false);
      interval = previous !== undefined && leader.bestLap > 0 ? formatTime(car.bestLap - leader.bestLap, false, false) : '';
    } else {
      gap = NO_LAP_TIME;
      interval = NO_LAP_TIME;
    }
    // Sector 2 arrives cumulative; sector 3 is only known while the car is in
    // sector 1, when both sectors belong to the lap just completed.
    const s1 = typeof car.sector1 === 'number' ? car.sector1 : null;
    const s2 = s1 !== null && typeof car.sector2 === 'number' ? car.sector2 - s1 : null;
    const s3 = s2 !== null && typeof car.lastLap === 'number' ? car.lastLap - s2 - s1 : null;
    const standing = inClass.get(car.slot);
    if (standing !== undefined && race && car.finish !== 'dnf' && car.finish !== 'dq') {
      // The class's own leader and the car ahead in it, not the field's.
      if (standing.lapsDown >= 1) gap = `${-standing.lapsDown} Laps`;
      else gap = standing.gap === null ? '' : standing.gap.toFixed(3);
      interval = standing.lapsDown >= 1 || standing.interval === null ? '' : standing.interval.toFixed(3);
    } else if (standing !== undefined && !race && car.bestLap > 0) {
      interval = standing.gap === null ? '' : formatTime(standing.gap, false, false);
    }
    let state = '';
    if (car.inPits) state = 'Pit';
    else if (car.finish === 'finished') state = 'Finished';
    else if (car.finish === 'dnf') state = 'Out';
    else if (car.finish === 'dq') state = 'Disq.';
    const logged = raceLog?.bySlot.get(car.slot);
    // Only a car the analytics know under the same name: a slot can change hands.
    const known = logged !== undefined && logged.name === car.name ? logged : null;
    const colour = (cell, time) => (known ? cellClass(raceLog.timeState(known, cell, time)) : '');
    const sessionBestLap = raceLog?.bests?.lap;
    const pit = known ? raceLog.pitColumns(car.slot) : { stops: '', stint: '' };
    rows.push({
      slot: car.slot,
      inPits: Boolean(car.inPits),
      classColour: typeof car.class === 'string' && car.class !== '' ? classColour(car.class) : '',
      classes: {
        best: known && race && sessionBestLap && sessionBestLap.car === car.name ? 'sb' : '',
        last: colour('lap', car.lastLap),
        s1: colour('sector1', s1),
        s2: colour('sector2', s2),
        s3: car.sector === 1 ? colour('sector3', s3) : '',
      },
      cells: {
        pos: String(standing !== undefined ? standing.classPlace : i + 1),
        no: String(car.slot),
        name: car.name ?? '',
        class: car.class ?? '',
        gap,
        interval,
        best: bestText,
        last: lapText(car.lastLap),
        s1: lapText(s1),
        s2: lapText(s2),
        s3: car.sector === 1 ? lapText(s3) : NO_LAP_TIME,
        stops: pit.stops,
        stint: pit.stint,
        state,
      },
    });
    previous = car;
  }

  return {
    race,
    header: {
      track: session.track ?? '',
      session: model.session ? sessionName(session.number) : '',
      time,
      leader: leader !== undefined ? leader.name ?? '' : '--',
      laps,
      best,
    },
    rows,
  };
}

// Column keys in table order; headings depend on the session type.
const COLUMNS = ['pos', 'no', 'name', 'class', 'gap', 'interval', 'best', 'last', 's1', 's2', 's3', 'stops', 'stint', 'state'];
const COLOURED = ['best', 'last', 's1', 's2', 's3'];
const RACE_HEADINGS = { gap: 'Gap', interval: 'Interval', best: 'Best' };
const PRACTICE_HEADINGS = { gap: 'Time', interval: 'Gap', best: '' };

function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

/** The standings table and header in the page; `onSelect(slot)` is called
 *  when a row is clicked (or chosen with the keyboard). Main thread only. */
export class Standings {
  constructor(root, onSelect) {
    this.table = root.querySelector('table');
    this.body = this.table.tBodies[0];
    this.headings = {};
    for (const th of this.table.tHead.rows[0].cells) this.headings[th.dataset.col] = th;
    this.header = {};
    for (const el of root.querySelectorAll('[data-field]')) this.header[el.dataset.field] = el;
    this.rows = []; // {tr, cells: {key: td}}
    this.followed = -1;
    this.hovered = -1;
    const choose = (event) => {
      const tr = event.target.closest('tr');
      if (tr && tr.dataset.slot !== undefined) onSelect(Number(tr.dataset.slot));
    };
    this.body.addEventListener('click', choose);
    this.body.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        choose(event);
      }
    });
  }

  /** Shows `texts` (from standingsTexts). */
  update(texts) {
    for (const [key, value] of Object.entries(texts.header)) {
      if (this.header[key]) setText(this.header[key], value);
    }
    const headings = texts.race ? RACE_HEADINGS : PRACTICE_HEADINGS;
    for (const [key, text] of Object.entries(headings)) setText(this.headings[key], text);
    this.table.classList.toggle('race', texts.race);

    while (this.rows.length < texts.rows.length) this.rows.push(this.makeRow());
    while (this.rows.length > texts.rows.length) this.rows.pop().tr.remove();
    texts.rows.forEach((row, i) => {
      const shown = this.rows[i];
      const slot = String(row.slot);
      if (shown.tr.dataset.slot !== slot) shown.tr.dataset.slot = slot;
      shown.tr.classList.toggle('pits', row.inPits);
      for (const key of COLUMNS) setText(shown.cells[key], row.cells[key]);
      const swatch = row.classColour ?? '';
      if (shown.cells.class.style.getPropertyValue('--class-colour') !== swatch) {
        shown.cells.class.style.setProperty('--class-colour', swatch);
      }
      for (const key of COLOURED) {
        const wanted = row.classes?.[key] ?? '';
        const td = shown.cells[key];
        td.classList.toggle('sb', wanted === 'sb');
        td.classList.toggle('pb', wanted === 'pb');
      }
    });
    this.markFollowed();
    this.markHovered();
  }

  /** Marks the row of the car picked out on the race chart (-1: none). */
  setHovered(slot) {
    this.hovered = slot;
    this.markHovered();
  }

  markHovered() {
    for (const { tr } of this.rows) tr.classList.toggle('hovered', Number(tr.dataset.slot) === this.hovered);
  }

  /** Marks the row of the car the map follows (-1: none). */
  setFollowed(slot) {
    this.followed = slot;
    this.markFollowed();
  }

  markFollowed() {
    for (const { tr } of this.rows) {
      const on = Number(tr.dataset.slot) === this.followed;
      tr.classList.toggle('followed', on);
      tr.setAttribute('aria-selected', on ? 'true' : 'false');
    }
  }

  makeRow() {
    const tr = document.createElement('tr');
    tr.tabIndex = 0;
    const cells = {};
    for (const key of COLUMNS) {
      const td = document.createElement('td');
      td.className = 'col-' + key;
      tr.appendChild(td);
      cells[key] = td;
    }
    this.body.appendChild(tr);
    return { tr, cells };
  }
}
