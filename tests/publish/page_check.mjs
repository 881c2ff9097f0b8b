// The live page in headless Chromium, for the publish tests (which start the
// relays, nginx and Redis and call this): each --url is opened in its own tab
// and must show the race live, with the track's name and every car; then the
// tabs must show the same cars. Prints one JSON line per tab (what it shows)
// and ends 0, or prints the reason and ends 1.
//   node page_check.mjs --url U [--url U2 ...] --track NAME --cars N [--state live] [--seconds 90] [--moving]
//                       [--events URL]
// --moving: each tab's session clock must also move on (the page follows the race).
// --events: each tab's race-control feed must list every event URL (a relay's
// /api/events?from=0) lists, newest first, each once.

import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const web = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'web');
if (!existsSync(path.join(web, 'node_modules', 'puppeteer-core'))) {
  console.error('tests/web/node_modules is missing: run tools/setup.sh (it installs puppeteer-core there)');
  process.exit(1);
}
const { launchBrowser } = await import('../web/browser.mjs');
const { waitFor } = await import('../web/stack.mjs');

const { values: options } = parseArgs({
  options: {
    url: { type: 'string', multiple: true },
    track: { type: 'string' },
    cars: { type: 'string' },
    state: { type: 'string', default: 'live' },
    seconds: { type: 'string', default: '90' },
    moving: { type: 'boolean', default: false },
    events: { type: 'string' },
  },
});
if (!options.url || !options.track || !options.cars) throw new Error('--url, --track and --cars are required');
const cars = Number(options.cars);
const seconds = Number(options.seconds);

/** What a tab shows: the status line, the track, the standings' names. */
function shown(page) {
  return page.evaluate(() => ({
    state: document.querySelector('#status').dataset.state,
    status: document.querySelector('#status').textContent,
    track: document.querySelector('[data-field="track"]').textContent,
    time: document.querySelector('[data-field="time"]').textContent,
    names: [...document.querySelectorAll('#standings .table tbody tr .col-name')].map((el) => el.textContent),
  }));
}

const chrome = await launchBrowser();
let failed = false;
try {
  const pages = [];
  for (const url of options.url) {
    const page = await chrome.browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(url, { waitUntil: 'load', timeout: 60000 });
    pages.push({ url, page, errors });
  }
  const seen = [];
  for (const { url, page, errors } of pages) {
    const view = await waitFor(`${url} to show ${options.track} ${options.state} with ${cars} cars`, async () => {
      const view = await shown(page);
      return view.state === options.state && view.track === options.track && view.names.length === cars ? view : null;
    }, seconds);
    if (options.moving) {
      await waitFor(`${url}'s session clock to move on from ${view.time}`, async () => {
        const now = await shown(page);
        return now.time !== view.time && now.state === options.state;
      }, seconds);
    }
    if (options.events) {
      await waitFor(`${url}'s race-control feed to list the events of ${options.events}`, async () => {
        const served = await (await fetch(options.events)).json();
        const listed = await page.$$eval('#race-control li', (lis) => lis.map((li) => Number(li.dataset.seq)));
        const inOrder = listed.every((seq, i) => i === 0 || seq < listed[i - 1]);
        return served.events.length > 0 && inOrder && served.events.every((e) => listed.includes(e.seq));
      }, seconds);
    }
    if (errors.length) throw new Error(`${url}: errors in the page: ${errors.join('; ')}`);
    seen.push(view);
    console.log(JSON.stringify({ url, ...view }));
  }
  const sorted = (view) => [...view.names].sort().join('\n');
  for (const view of seen.slice(1)) {
    if (sorted(view) !== sorted(seen[0])) throw new Error(`the tabs show different cars: ${JSON.stringify(seen)}`);
  }
} catch (error) {
  console.log(String(error.stack || error));
  failed = true;
} finally {
  await chrome.close();
}
process.exit(failed ? 1 : 0);
