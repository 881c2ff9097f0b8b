// The scanner: the whole field on one line standing for one lap, the start at
// the left and the end of the lap at the right, every car at the share of the
// lap it has covered; cars in the pit lane drop below the line. Drawn anew on
// every animation frame; main thread only.

import { carColours, drawMarker, fitCanvas } from './markers.js';

const COLOURS = {
  background: '#15191e',
  line: '#808890',
  label: '#9aa3ad',
};

/** Horizontal position (CSS pixels) of a car `lapDistance` metres into a lap
 *  of `lapLength` in a scanner `width` wide. Backward extrapolation just after
 *  a reset can give a distance outside the lap; it is wrapped onto it. */
const YELLOW = '#ffd60a';

export function scannerX(lapDistance, lapLength, width) {
  let share = lapDistance / lapLength;
  if (share < 0 || share > 1) share -= Math.floor(share);
  return (share * 0.8 + 0.1) * width;
}

export class Scanner {
  constructor(canvas) {
    this.canvas = canvas;
    this.yellows = [];
  }

  /** The sectors (1 to 3) under a local yellow: named above the line, and
   *  their cars underlined in yellow. */
  setYellows(sectors) {
    this.yellows = sectors;
    const text = sectors.join(',');
    if (this.canvas.dataset.yellows !== text) this.canvas.dataset.yellows = text;
  }

  draw(cars, lapLength, showCars) {
    const { ctx, width: W, height: H } = fitCanvas(this.canvas);
    ctx.fillStyle = COLOURS.background;
    ctx.fillRect(0, 0, W, H);
    const mid = Math.round(0.5 * H) + 0.5;
    const tick = (x, half) => {
      const px = Math.round(x * W) + 0.5;
      ctx.moveTo(px, mid - half * H);
      ctx.lineTo(px, mid + half * H);
    };
    ctx.strokeStyle = COLOURS.line;
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.moveTo(Math.round(0.1 * W), mid);
    ctx.lineTo(Math.round(0.9 * W), mid);
    tick(0.1, 0.05);
    tick(0.9, 0.05);
    tick(0.5, 0.03);
    tick(0.3, 0.01);
    tick(0.7, 0.01);
    ctx.stroke();
    ctx.fillStyle = COLOURS.label;
    ctx.font = '11px system-ui, sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    ctx.fillText('Start', 0.1 * W, mid + 0.08 * H);
    ctx.fillText('Finish', 0.9 * W, mid + 0.08 * H);

    if (this.yellows.length > 0) {
      ctx.fillStyle = YELLOW;
      ctx.textAlign = 'left';
      ctx.fillText(`Yellow: sector ${this.yellows.join(', ')}`, 4, 4);
    }
    if (!showCars || !(lapLength > 0)) return;
    const drawn = cars
      .filter((car) => Number.isInteger(car.place) && car.place >= 1 && Number.isFinite(car.lapDistance))
      .sort((a, b) => b.place - a.place);
    for (const car of drawn) {
      const y = (car.inPits ? 0.65 : 0.5) * H;
      if (this.yellows.includes(car.sector)) {
        const x = scannerX(car.lapDistance, lapLength, W);
        ctx.fillStyle = YELLOW;
        ctx.fillRect(x - 8, y + 10, 16, 3);
      }
      drawMarker(ctx, scannerX(car.lapDistance, lapLength, W), y, car.place, carColours(car));
    }
  }
}
