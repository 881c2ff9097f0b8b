// The race chart on a canvas: one line per car over the laps, either its gap
// to the leader at the line (the race trace, the leader along the top) or its
// place (the lap chart). The car under the pointer, or the selected one, is
// drawn bold in the accent colour over the others, which fade. Drawn when its
// data, the highlight or its size changes; main thread only.

import { fitCanvas } from './markers.js';

const COLOURS = {
  background: '#15191e',
  grid: '#262c33',
  label: '#9aa3ad',
  highlight: '#ffb000',
};

// Distinct hues for up to a dozen cars, repeated past that; none is the
// highlight's amber.
const PALETTE = ['#4e9cff', '#ff5c8a', '#2ecc71', '#b36bff', '#00c8c8', '#ff7a45',
  '#c8d44e', '#e05cff', '#5cffb0', '#ff4040', '#8fa6ff', '#d9a066'];

const PAD = { left: 40, right: 10, top: 10, bottom: 22 };
const HIT_DISTANCE = 8; // CSS pixels from a line that count as on it

/** Colour of the line of the car at `index` of the chart's lines. */
export function lineColour(index) {
  return PALETTE[index % PALETTE.length];
}

/** Distance from (px, py) to the segment (ax, ay)-(bx, by). */
function segmentDistance(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const length2 = dx * dx + dy * dy;
  const t = length2 > 0 ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / length2)) : 0;
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

/** Slot of the line of `drawn` (per line {slot, runs of [x, y]}) nearest (x,
 *  y) within HIT_DISTANCE, else -1. Only what is drawn is hit: the segments
 *  within a run and a run's lone point. */
export function lineAt(drawn, x, y) {
  let best = -1;
  let bestDistance = HIT_DISTANCE;
  for (const line of drawn) {
    if (line.slot === null) continue;
    for (const run of line.runs) {
      for (let i = 0; i < run.length; i++) {
        const [ax, ay] = run[i];
        const [bx, by] = run[Math.min(i + 1, run.length - 1)];
        const d = segmentDistance(x, y, ax, ay, bx, by);
        if (d < bestDistance) {
          bestDistance = d;
          best = line.slot;
        }
      }
    }
  }
  return best;
}

export class RaceChart {
  /** `onHover(slot)` when the pointer moves onto another car's line (-1 off
   *  every line); `onSelect(slot)` when a line is clicked. */
  constructor(canvas, onHover, onSelect) {
    this.canvas = canvas;
    this.data = null;
    this.hovered = -1;
    this.selected = -1;
    this.drawn = []; // per line: {slot, runs: [[[x, y] ...] ...]} in CSS pixels, as drawn
    canvas.addEventListener('pointermove', (event) => {
      const slot = this.lineAt(event.offsetX, event.offsetY);
      if (slot !== this.hovered) {
        this.hovered = slot;
        this.draw();
        onHover(slot);
      }
    });
    canvas.addEventListener('pointerleave', () => {
      if (this.hovered !== -1) {
        this.hovered = -1;
        this.draw();
        onHover(-1);
      }
    });
    canvas.addEventListener('click', (event) => {
      const slot = this.lineAt(event.offsetX, event.offsetY);
      if (slot !== -1) onSelect(slot);
    });
    new ResizeObserver(() => this.draw()).observe(canvas);
  }

  /** New data (RaceLog.chart). */
  setData(data) {
    this.data = data;
    this.draw();
  }

  setSelected(slot) {
    if (slot === this.selected) return;
    this.selected = slot;
    this.draw();
  }

  /** Slot of the line nearest (x, y) within reach, else -1: the segments
   *  and lone points drawn, never the empty gap of a missed lap. */
  lineAt(x, y) {
    return lineAt(this.drawn, x, y);
  }

  draw() {
    const { ctx, width: W, height: H } = fitCanvas(this.canvas);
    ctx.fillStyle = COLOURS.background;
    ctx.fillRect(0, 0, W, H);
    this.drawn = [];
    const data = this.data;
    ctx.font = '11px system-ui, sans-serif';
    ctx.fillStyle = COLOURS.label;
    if (!data || data.lines.length === 0) {
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText('The chart starts when the first laps are complete.', W / 2, H / 2);
      return;
    }
    const plotW = Math.max(1, W - PAD.left - PAD.right);
    const plotH = Math.max(1, H - PAD.top - PAD.bottom);
    // One lap alone still gets a width.
    const first = data.firstLap;
    const span = Math.max(1, data.lastLap - first);
    const range = Math.max(1e-6, data.bottom - data.top);
    const xOf = (lap) => PAD.left + ((lap - first) / span) * plotW;
    const yOf = (value) => PAD.top + ((Math.min(value, data.bottom) - data.top) / range) * plotH;

    // Grid and axis labels: a handful of laps and values.
    ctx.strokeStyle = COLOURS.grid;
    ctx.lineWidth = 1;
    ctx.beginPath();
    const valueStep = data.mode === 'place' ? Math.max(1, Math.ceil(range / 6)) : Math.max(1, Math.ceil(range / 5));
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    for (let v = data.top; v <= data.bottom + 1e-9; v += valueStep) {
      const y = Math.round(yOf(v)) + 0.5;
      ctx.moveTo(PAD.left, y);
      ctx.lineTo(W - PAD.right, y);
      ctx.fillText(data.mode === 'place' ? String(v) : `+${v}s`, PAD.left - 4, y);
    }
    const lapStep = Math.max(1, Math.ceil(span / Math.max(1, Math.floor(plotW / 40))));
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    for (let lap = first; lap <= data.lastLap; lap += lapStep) {
      const x = Math.round(xOf(lap)) + 0.5;
      ctx.moveTo(x, PAD.top);
      ctx.lineTo(x, H - PAD.bottom);
      ctx.fillText(String(lap), x, H - PAD.bottom + 4);
    }
    ctx.stroke();

    const focus = this.hovered !== -1 ? this.hovered : this.selected;
    const focused = [];
    data.lines.forEach((line, index) => {
      // Each run of consecutive laps is joined; nothing crosses a missed lap.
      const runs = line.runs.map((run) => run.map((p) => [xOf(p.lap), yOf(p.value)]));
      this.drawn.push({ slot: line.slot, runs });
      if (line.slot !== null && line.slot === focus) {
        focused.push(runs);
        return;
      }
      ctx.globalAlpha = focus === -1 ? 0.9 : 0.3;
      this.stroke(ctx, runs, lineColour(index), 1.5);
    });
    ctx.globalAlpha = 1;
    // The highlighted car on top of the rest.
    for (const runs of focused) this.stroke(ctx, runs, COLOURS.highlight, 3);
  }

  stroke(ctx, runs, colour, width) {
    ctx.strokeStyle = colour;
    ctx.fillStyle = colour;
    ctx.lineWidth = width;
    ctx.lineJoin = 'round';
    ctx.beginPath();
    for (const run of runs) {
      run.forEach(([x, y], i) => (i === 0 ? ctx.moveTo(x, y) : ctx.lineTo(x, y)));
    }
    ctx.stroke();
    // A lap alone would draw nothing: a dot shows it.
    for (const run of runs) {
      if (run.length !== 1) continue;
      ctx.beginPath();
      ctx.arc(run[0][0], run[0][1], width + 0.5, 0, 2 * Math.PI);
      ctx.fill();
    }
  }
}
