// What the map and the scanner share: a canvas sized to its box, and a car
// drawn as a numbered disc in the same colours on both.

/** Radius of a car's disc, CSS pixels. */
export const MARKER_RADIUS = 10;

export const CAR_FILL = {
  leader: '#00e050',
  ai: '#d7d7d7',
  human: '#ffffff',
};

/** Fill of a car's disc: the leader green, a computer-driven car light grey,
 *  any other white (the leader is green even when driven by the computer). */
export function carColours(car) {
  if (car.place === 1) return { fill: CAR_FILL.leader };
  if (car.ai) return { fill: CAR_FILL.ai };
  return { fill: CAR_FILL.human };
}

/** Canvas backing store matched to its CSS size and the screen's pixel
 *  ratio; returns the context scaled to CSS pixels and the size in them. */
export function fitCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth));
  const height = Math.max(1, Math.round(canvas.clientHeight));
  const w = Math.round(width * ratio);
  const h = Math.round(height * ratio);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { ctx, width, height };
}

/** A disc of `radius` (MARKER_RADIUS unless given) around (x, y) with `number` in black on it. */
export function drawMarker(ctx, x, y, number, colours, radius = MARKER_RADIUS) {
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, 2 * Math.PI);
  ctx.fillStyle = colours.fill;
  ctx.fill();
  ctx.lineWidth = 1;
  ctx.strokeStyle = '#000';
  ctx.stroke();
  ctx.fillStyle = '#000';
  ctx.font = `bold ${Math.round((11 * radius) / MARKER_RADIUS)}px system-ui, sans-serif`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(String(number), x, y + 0.5);
}

