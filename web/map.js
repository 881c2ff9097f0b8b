// The track map: the road from /api/track on a canvas, fitted to it, with every
// car as a numbered disc at its blended position. Following a car zooms in five
// times and keeps it centred; a click on the map shows the whole track again.
// Drawn anew on every animation frame; main thread only.

import { carColours, drawMarker, fitCanvas, MARKER_RADIUS } from './markers.js';

export const COLOURS = {
  background: '#15191e',
  verge: '#2f353d',
  road: '#59616c',
  startLine: '#f2f2f2',
  followRing: '#ffb000',
};

const FOLLOW_ZOOM = 5;
/** Radius of the ring around the followed car, CSS pixels (3 wide). */
export const FOLLOW_RING_RADIUS = MARKER_RADIUS + 4;
// Room around the fitted track so discs on its edge are not cut off.
const MARGIN = MARKER_RADIUS + 4;

/** The union of a segment's triangle strip as one path in world coordinates,
 *  every triangle turned the same way: filled one by one, each shared edge
 *  would be blended twice and the road would come out striped. */
function stripPath(points) {
  const path = new Path2D();
  const n = Math.floor(points.length / 2);
  for (let k = 0; k + 2 < n; k++) {
    const [ax, az, bx, bz, cx, cz] = points.slice(2 * k, 2 * k + 6);
    path.moveTo(ax, az);
    if ((bx - ax) * (cz - az) - (bz - az) * (cx - ax) >= 0) {
      path.lineTo(bx, bz);
      path.lineTo(cx, cz);
    } else {
      path.lineTo(cx, cz);
      path.lineTo(bx, bz);
    }
    path.closePath();
  }
  return path;
}

function validTrack(track) {
  if (!track || !Array.isArray(track.bounds) || track.bounds.length !== 4 || !Array.isArray(track.segments)) return false;
  const [minX, minZ, maxX, maxZ] = track.bounds;
  return maxX - minX > 0 && maxZ - minZ > 0 && Number.isFinite(maxX - minX) && Number.isFinite(maxZ - minZ);
}

/** The cars to draw, bottom first: last place first, so the leader ends on top
 *  of any car it overlaps, and the followed car (`followed`, a slot) above
 *  them all, where the eye is. Cars without a place or a position are left out. */
export function drawingOrder(cars, followed) {
  const rank = (car) => (car.slot === followed && followed >= 0 ? 0 : car.place);
  return cars
    .filter((car) => Number.isInteger(car.place) && car.place >= 1 && Number.isFinite(car.x) && Number.isFinite(car.z))
    .sort((a, b) => rank(b) - rank(a));
}

/** How much larger a highlighted car's disc is drawn (the overlays' focus car). */
export const HIGHLIGHT_SCALE = 1.6;
// A local yellow: the flag's own colour.
const YELLOW = '#ffd60a';

export class TrackMap {
  /** `background`: the colour under the track, null for none (a transparent overlay). */
  constructor(canvas, { background = COLOURS.background } = {}) {
    this.canvas = canvas;
    this.background = background;
    this.highlighted = -1;
    // The whole-track drawing at the canvas's size, kept while neither changes:
    // filling the road's triangles is most of a frame's work.
    this.still = null; // {key, image}
    this.track = null;
    this.layers = [];
    this.followed = -1;
    this.onUnfollow = null;
    canvas.addEventListener('click', () => {
      this.follow(-1);
      if (this.onUnfollow) this.onUnfollow();
    });
  }

  /** The outline as /api/track gives it, or null while there is none. */
  setTrack(track) {
    this.track = validTrack(track) ? track : null;
    this.still = null;
    // Built once per outline; each frame only changes the projection.
    this.layers = [];
    if (this.track === null) return;
    for (const kind of [1, 0]) {
      for (const segment of this.track.segments) {
        if (segment.kind !== kind || !Array.isArray(segment.points) || segment.points.length < 6) continue;
        this.layers.push({ colour: kind === 0 ? COLOURS.road : COLOURS.verge, path: stripPath(segment.points) });
      }
    }
  }

  /** The sectors (1 to 3) under a local yellow: their cars get a yellow ring. */
  setYellows(sectors) {
    this.yellows = sectors;
    const text = sectors.join(',');
    if (this.canvas.dataset.yellows !== text) this.canvas.dataset.yellows = text;
  }

  /** Follows the car in `slot` (-1: the whole track). */
  follow(slot) {
    this.followed = slot;
    this.canvas.dataset.follow = String(slot);
  }

  /** Draws the car in `slot` larger and on top, the whole track kept in view (-1: none). */
  highlight(slot) {
    this.highlighted = slot;
  }

  /** Draws the track and `cars` (the model's view at the display clock);
   *  `showCars` is false while there is no valid session to show. */
  draw(cars, showCars) {
    const { ctx, width, height } = fitCanvas(this.canvas);
    if (this.background === null) {
      ctx.clearRect(0, 0, width, height);
    } else {
      ctx.fillStyle = this.background;
      ctx.fillRect(0, 0, width, height);
    }
    const track = this.track;
    if (track === null) {
      ctx.fillStyle = '#9aa3ad';
      ctx.font = '14px system-ui, sans-serif';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText('Waiting for the track outline', width / 2, height / 2);
      return;
    }

    const [minX, minZ, maxX, maxZ] = track.bounds;
    const innerW = Math.max(1, width - 2 * MARGIN);
    const innerH = Math.max(1, height - 2 * MARGIN);
    let scale = Math.min(innerW / (maxX - minX), innerH / (maxZ - minZ));
    let centreX = minX + (maxX - minX) / 2;
    let centreZ = minZ + (maxZ - minZ) / 2;
    const followedCar = showCars && this.followed >= 0 ? cars.find((car) => car.slot === this.followed) : undefined;
    if (followedCar !== undefined) {
      scale *= FOLLOW_ZOOM;
      centreX = followedCar.x;
      centreZ = followedCar.z;
    }
    // World Z grows upwards on the screen, X to the right, one scale for both.
    const project = (x, z) => [(x - centreX) * scale + width / 2, (centreZ - z) * scale + height / 2];
    const drawTrack = (target) => {
      // The wider edges under the road itself, drawn in world coordinates with
      // the projection as the context's transform.
      target.save();
      target.transform(scale, 0, 0, -scale, width / 2 - centreX * scale, height / 2 + centreZ * scale);
      for (const { colour, path } of this.layers) {
        target.fillStyle = colour;
        target.fill(path, 'nonzero');
      }
      target.restore();
      const road = track.segments.find((s) => s.kind === 0 && Array.isArray(s.points) && s.points.length >= 4);
      if (road !== undefined) {
        // The strip starts at the start line: its first two points are its ends.
        const [ax, ay] = project(road.points[0], road.points[1]);
        const [bx, by] = project(road.points[2], road.points[3]);
        target.strokeStyle = COLOURS.startLine;
        target.lineWidth = 2;
        target.beginPath();
        target.moveTo(ax, ay);
        target.lineTo(bx, by);
        target.stroke();
      }
    };
    if (followedCar !== undefined || typeof document === 'undefined') {
      drawTrack(ctx);
    } else {
      // The whole track does not move: drawn once per size, then copied pixel for pixel.
      const key = `${this.canvas.width}x${this.canvas.height}:${width}x${height}`;
      if (this.still === null || this.still.key !== key) {
        const image = document.createElement('canvas');
        image.width = this.canvas.width;
        image.height = this.canvas.height;
        const target = image.getContext('2d');
        target.setTransform(this.canvas.width / width, 0, 0, this.canvas.height / height, 0, 0);
        drawTrack(target);
        this.still = { key, image };
      }
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(this.still.image, 0, 0);
      ctx.restore();
    }

    const yellows = this.yellows ?? [];
    if (yellows.length > 0) {
      ctx.fillStyle = YELLOW;
      ctx.font = '600 13px system-ui, sans-serif';
      ctx.textAlign = 'left';
      ctx.textBaseline = 'top';
      ctx.fillText(`Yellow: sector ${yellows.join(', ')}`, 8, 8);
    }
    if (!showCars) return;
    const top = this.followed >= 0 ? this.followed : this.highlighted;
    for (const car of drawingOrder(cars, top)) {
      const [x, y] = project(car.x, car.z);
      if (yellows.includes(car.sector)) {
        ctx.beginPath();
        ctx.arc(x, y, FOLLOW_RING_RADIUS - 2, 0, 2 * Math.PI);
        ctx.lineWidth = 2;
        ctx.strokeStyle = YELLOW;
        ctx.stroke();
      }
      if (car.slot === this.followed) {
        ctx.beginPath();
        ctx.arc(x, y, FOLLOW_RING_RADIUS, 0, 2 * Math.PI);
        ctx.lineWidth = 3;
        ctx.strokeStyle = COLOURS.followRing;
        ctx.stroke();
      }
      if (car.slot === this.highlighted) {
        const radius = MARKER_RADIUS * HIGHLIGHT_SCALE;
        ctx.beginPath();
        ctx.arc(x, y, radius + 3, 0, 2 * Math.PI);
        ctx.lineWidth = 3;
        ctx.strokeStyle = COLOURS.followRing;
        ctx.stroke();
        drawMarker(ctx, x, y, car.place, carColours(car), radius);
      } else {
        drawMarker(ctx, x, y, car.place, carColours(car));
      }
    }
  }
}
