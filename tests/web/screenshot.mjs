// Takes the README's picture of the page: the stand-in's race behind the
// relay, some laps in, with one car followed on the map.
//   node tests/web/screenshot.mjs --simhost P --plugin P --trackgen P --relay P
//        --work DIR --out docs/web-screenshot.png [--seconds 60] [--speed 4]
//        [--follow ROW] [--width 1280 --height 780] [--session 7] [--pit-stint 4] [--classes 3]

import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { launchBrowser } from './browser.mjs';
import { RelayProcess, StandIn, sleep, waitFor } from './stack.mjs';

const { values: options } = parseArgs({
  options: {
    simhost: { type: 'string' }, plugin: { type: 'string' }, trackgen: { type: 'string' },
    relay: { type: 'string' }, work: { type: 'string' }, out: { type: 'string' },
    seconds: { type: 'string', default: '60' }, speed: { type: 'string', default: '4' },
    follow: { type: 'string', default: '0' }, width: { type: 'string', default: '1280' },
    height: { type: 'string', default: '780' }, session: { type: 'string', default: '7' },
    'pit-stint': { type: 'string', default: '4' }, classes: { type: 'string', default: '3' },
  },
});

rmSync(options.work, { recursive: true, force: true });
mkdirSync(options.work, { recursive: true });
const standIn = new StandIn(options, path.join(options.work, 'standin'), ['--speed', options.speed, '--pit-stint', options['pit-stint'],
  '--classes', options.classes]);
standIn.session = Number(options.session);
const relay = new RelayProcess(options.relay, path.join(options.work, 'relay'));
let chrome;
try {
  standIn.generateTrack();
  await standIn.start();
  await relay.start(standIn.port);
  chrome = await launchBrowser();
  const page = await chrome.browser.newPage();
  await page.setViewport({ width: Number(options.width), height: Number(options.height) });
  await page.goto(relay.url, { waitUntil: 'load', timeout: 60000 });
  await waitFor('a live session', () => page.$eval('#status', (el) => el.dataset.state === 'live'), 60);
  await sleep(Number(options.seconds) * 1000);
  const row = Number(options.follow);
  if (row > 0) await page.click(`#standings .table tbody tr:nth-child(${row})`);
  await sleep(1500);
  await page.screenshot({ path: options.out });
  console.log(`screenshot: ${options.out}`);
} finally {
  await chrome?.close();
  await relay.stop();
  await standIn.stop();
}
