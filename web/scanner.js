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
export function scannerX(lapDistance, lapLength, width) {
  let share = lapDistance / lapLength;
  if (share < 0 || share > 1) share -= Math.floor(share);
  return (share * 0.8 + 0.1) * width;
}

export class Scanner {
  constructor(canvas) {
    this.canvas = canvas;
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

    if (!showCars || !(lapLength > 0)) return;
    const drawn = cars
      .filter((car) => Number.isInteger(car.place) && car.place >= 1 && Number.isFinite(car.lapDistance))
      .sort((a, b) => b.place - a.place);
    for (const car of drawn) {
      const y = (car.inPits ? 0.65 : 0.5) * H;
      drawMarker(ctx, scannerX(car.lapDistance, lapLength, W), y, car.place, carColours(car));
    }
  }
}
