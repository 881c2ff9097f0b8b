// The lap history panel: the laps of the selected car, newest first, each time
// coloured as in the standings (session best purple, personal best green),
// with its place and gap at the line, its in- and out-laps marked. Rebuilt when the car or
// its laps change; main thread only.

import { cellClass } from './analytics.js';
import { formatTime } from './standings.js';

const NO_TIME = '--:--.---';

function timeText(seconds) {
  return typeof seconds === 'number' ? formatTime(seconds, false, false) : NO_TIME;
}

/** The gap text of a lap: seconds behind the leader, or laps behind. */
export function gapText(row) {
  if (row.place === 1) return 'Leader';
  if (row.lapsDown >= 1) return `+${row.lapsDown} Lap${row.lapsDown > 1 ? 's' : ''}`;
  return typeof row.gap === 'number' ? `+${row.gap.toFixed(3)}` : '';
}

export class LapHistory {
  constructor(root) {
    this.title = root.querySelector('[data-field="history-car"]');
    this.summary = root.querySelector('[data-field="history-summary"]');
    this.body = root.querySelector('tbody');
    this.shown = ''; // what the table shows, to skip rebuilding the same
  }

  /** Shows `history` (RaceLog.history), or a hint when null. */
  update(history) {
    const key = JSON.stringify(history);
    if (key === this.shown) return;
    this.shown = key;
    if (history === null) {
      this.title.textContent = '';
      this.summary.textContent = 'Tap a car in the standings to see its laps.';
      this.body.replaceChildren();
      return;
    }
    this.title.textContent = history.name;
    const laps = history.rows.length;
    this.summary.textContent = `${laps} lap${laps === 1 ? '' : 's'} seen, ${history.stops} pit stop${history.stops === 1 ? '' : 's'}, ` +
      `${history.stintLaps} lap${history.stintLaps === 1 ? '' : 's'} in this stint`;
    const rows = history.rows.map((row) => {
      const tr = document.createElement('tr');
      const add = (text, className) => {
        const td = document.createElement('td');
        td.textContent = text;
        if (className) td.className = className;
        tr.appendChild(td);
      };
      // The pit mark beside the lap number keeps the table narrow enough for a phone.
      add(row.pit ? `${row.lap} ${row.pit}` : String(row.lap), 'h-lap');
      add(timeText(row.times.lap.time), `h-time ${cellClass(row.times.lap.state)}`.trim());
      add(timeText(row.times.sector1.time), `h-s1 ${cellClass(row.times.sector1.state)}`.trim());
      add(timeText(row.times.sector2.time), `h-s2 ${cellClass(row.times.sector2.state)}`.trim());
      add(timeText(row.times.sector3.time), `h-s3 ${cellClass(row.times.sector3.state)}`.trim());
      add(row.place > 0 ? String(row.place) : '', 'h-place');
      add(gapText(row), 'h-gap');
      if (row.pit) tr.classList.add('pit-lap');
      return tr;
    });
    this.body.replaceChildren(...rows);
  }
}
