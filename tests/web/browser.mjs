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
