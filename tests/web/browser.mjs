// Headless Chromium from the system's package, driven through the DevTools
// protocol by puppeteer-core (which never downloads a browser of its own),
// and what the tests read from the page's canvases.

import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const CHROMIUM = process.env.CIRCUITCAST_CHROMIUM || '/usr/bin/chromium';

/** A browser with a fresh profile; `close()` ends it and removes the profile. */
export async function launchBrowser() {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'circuitcast-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      // A page in the background must keep drawing frames.
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
      `--user-data-dir=${profile}`,
    ],
    // A loaded machine can take a while to start a browser.
    timeout: 60000,
    protocolTimeout: 60000,
  });
  return {
    browser,
    async close() {
      await browser.close().catch(() => {});
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Colours of the map as the page draws them (web/map.js, web/markers.js). */
export const PAINT = {
  road: [0x59, 0x61, 0x6c],
  leader: [0x00, 0xe0, 0x50],
  ai: [0xd7, 0xd7, 0xd7],
  human: [0xff, 0xff, 0xff],
  followRing: [0xff, 0xb0, 0x00],
};

/**
 * Reads the canvas `selector` in the page and counts, for each named colour
 * of `colours`, its exact pixels, their centroid, and those within `radius`
 * CSS pixels of the canvas centre. Coordinates in CSS pixels.
 */
export function readCanvas(page, selector, colours, radius = 16) {
  return page.evaluate(
    (selector, colours, radius) => {
      const canvas = document.querySelector(selector);
      const { width, height } = canvas;
      const ratio = width / canvas.clientWidth;
      const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
      const result = { width: canvas.clientWidth, height: canvas.clientHeight };
      const cx = width / 2;
      const cy = height / 2;
      const r2 = (radius * ratio) ** 2;
      for (const [name, [r, g, b]] of Object.entries(colours)) {
        let count = 0;
        let sx = 0;
        let sy = 0;
        let nearCentre = 0;
        for (let y = 0; y < height; y++) {
          for (let x = 0; x < width; x++) {
            const i = (y * width + x) * 4;
            if (data[i] !== r || data[i + 1] !== g || data[i + 2] !== b) continue;
            count++;
            sx += x;
            sy += y;
            if ((x - cx) ** 2 + (y - cy) ** 2 <= r2) nearCentre++;
          }
        }
        result[name] = {
          count: count / ratio ** 2,
          share: count / (width * height),
          x: count ? sx / count / ratio : null,
          y: count ? sy / count / ratio : null,
          nearCentre,
        };
      }
      return result;
    },
    selector,
    colours,
    radius,
  );
}

/**
 * Fits a circle to the pixels of `colour` in the canvas `selector` that lie
 * within `reach` CSS pixels of its centre (an algebraic least-squares fit, so a
 * ring partly hidden still gives its own centre and radius, where the centroid
 * of the pixels left would move towards the visible side). Returns {count,
 * x, y, radius} in CSS pixels, x and y null when fewer than 12 pixels match.
 */
export function fitRing(page, selector, colour, reach = 40) {
  return page.evaluate(
    (selector, [r, g, b], reach) => {
      const canvas = document.querySelector(selector);
      const { width, height } = canvas;
      const ratio = width / canvas.clientWidth;
      const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
      const cx = width / 2;
      const cy = height / 2;
      const limit = (reach * ratio) ** 2;
      // Sums for the fit of x^2 + y^2 + D x + E y + F = 0, about the centre.
      let n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sz = 0, sxz = 0, syz = 0;
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const i = (y * width + x) * 4;
          if (data[i] !== r || data[i + 1] !== g || data[i + 2] !== b) continue;
          const u = x + 0.5 - cx;
          const v = y + 0.5 - cy;
          if (u * u + v * v > limit) continue;
          const z = u * u + v * v;
          n++; sx += u; sy += v; sxx += u * u; syy += v * v; sxy += u * v; sz += z; sxz += u * z; syz += v * z;
        }
      }
      if (n < 12) return { count: n, x: null, y: null, radius: null };
      // Normal equations [sxx sxy sx; sxy syy sy; sx sy n] [D E F] = -[sxz syz sz], by Cramer's rule.
      const m = [[sxx, sxy, sx], [sxy, syy, sy], [sx, sy, n]];
      const rhs = [-sxz, -syz, -sz];
      const det3 = (a) => a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
        a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
      const det = det3(m);
      if (Math.abs(det) < 1e-9) return { count: n, x: null, y: null, radius: null };
      const solve = (col) => det3(m.map((row, k) => row.map((value, j) => (j === col ? rhs[k] : value)))) / det;
      const [D, E, F] = [solve(0), solve(1), solve(2)];
      const u0 = -D / 2;
      const v0 = -E / 2;
      return {
        count: n / ratio ** 2,
        x: (u0 + cx) / ratio,
        y: (v0 + cy) / ratio,
        radius: Math.sqrt(Math.max(0, u0 * u0 + v0 * v0 - F)) / ratio,
      };
    },
    selector,
    colour,
    reach,
  );
}
