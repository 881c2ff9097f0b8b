// The CPU an overlay costs in Chromium beside the full live-timing page, in
// one run against the stand-in's 20-car race and circuitcast-relay: the
// renderer main-thread time (DevTools "TaskDuration") of the full page, then of
// a 20-row tower and the map overlay together (then each alone), each page set measured for the
// same number of seconds at 1920x1080. Prints both and their ratio. Not part
// of the tests (tests/web/node_modules must exist: tools/setup.sh).
//
//   node tools/overlay-cpu.mjs [--build build] [--seconds 30]

import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { launchBrowser } from '../tests/web/browser.mjs';
import { RelayProcess, StandIn, sleep, waitFor } from '../tests/web/stack.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({ options: { build: { type: 'string', default: 'build' }, seconds: { type: 'string', default: '30' } } });
const build = path.resolve(root, values.build);
const seconds = Math.max(5, Number(values.seconds) || 30);
const work = mkdtempSync(path.join(os.tmpdir(), 'circuitcast-overlay-cpu-'));

const standIn = new StandIn({
  simhost: path.join(build, 'simhost/circuitcast-simhost'),
  plugin: path.join(build, 'plugin/CircuitcastPlugin.so'),
  trackgen: path.join(build, 'tools/trackgen/circuitcast-trackgen'),
}, path.join(work, 'standin'));
const relay = new RelayProcess(path.join(build, 'relay/circuitcast-relay'), path.join(work, 'relay'), ['--no-record']);
let chrome;

/** Main-thread seconds the pages at `addresses` spend over `seconds`, all open together. */
async function measure(addresses, ready) {
  const pages = [];
  for (const address of addresses) {
    const page = await chrome.browser.newPage();
    await page.setViewport({ width: 1920, height: 1080 });
    await page.goto(new URL(address, relay.url).href, { waitUntil: 'load' });
    await waitFor(`${address} to show the race`, () => page.evaluate(ready), 60);
    const cdp = await page.createCDPSession();
    await cdp.send('Performance.enable');
    pages.push({ page, cdp });
  }
  await sleep(3000); // settled: the map's outline loaded, the first analytics in
  const busy = async () => {
    let total = 0;
    for (const { cdp } of pages) {
      const { metrics } = await cdp.send('Performance.getMetrics');
      total += metrics.find((m) => m.name === 'TaskDuration').value;
    }
    return total;
  };
  const before = await busy();
  const start = Date.now();
  await sleep(seconds * 1000);
  const used = (await busy()) - before;
  const elapsed = (Date.now() - start) / 1000;
  for (const { page } of pages) await page.close();
  return used / elapsed;
}

try {
  standIn.generateTrack();
  await standIn.start();
  await relay.start(standIn.port);
  chrome = await launchBrowser();
  const full = await measure(['./'], () => document.querySelectorAll('#standings tbody tr').length >= 20);
  const ready = () => document.body.dataset.ready === 'true';
  const overlays = await measure(['overlay/tower?rows=20', 'overlay/map'], ready);
  const tower = await measure(['overlay/tower?rows=20'], ready);
  const map = await measure(['overlay/map'], ready);
  const pct = (share) => `${(share * 100).toFixed(1)} % of a core`;
  console.log(`overlay-cpu: ${seconds} s each, renderer main thread at 1920x1080`);
  console.log(`overlay-cpu: full page              ${pct(full)}`);
  console.log(`overlay-cpu: tower (20 rows) + map  ${pct(overlays)}`);
  console.log(`overlay-cpu:   tower alone          ${pct(tower)}`);
  console.log(`overlay-cpu:   map alone            ${pct(map)}`);
  console.log(`overlay-cpu: ratio overlays/full    ${(overlays / full).toFixed(2)}`);
} finally {
  await chrome?.close();
  await relay.stop();
  await standIn.stop();
  rmSync(work, { recursive: true, force: true });
}
