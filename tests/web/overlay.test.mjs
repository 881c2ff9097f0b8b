// The broadcast overlays and the producer page in headless Chromium, served by
// circuitcast-relay (with a producer token) that follows the simulator
// stand-in: every overlay at 1920x1080 and 1280x720 transparent outside its
// box, without scroll bars or text running out of its box, updating live; the
// options (a table of cases); a reload back in its state within 1 s; the
// producer page steering two overlays within 1 s; the producer's API refusing
// a missing or wrong token, and a bad producer message costing its own
// connection only.
//   node overlay.test.mjs --simhost P --plugin P --trackgen P --relay P --work DIR [--shots DIR]

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { RelayProcess, StandIn, waitFor } from './stack.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
if (!existsSync(path.join(here, 'node_modules', 'puppeteer-core'))) {
  console.error('tests/web/node_modules is missing: run tools/setup.sh (it installs puppeteer-core there)');
  process.exit(1);
}
const { launchBrowser } = await import('./browser.mjs');

const { values: options } = parseArgs({
  options: {
    simhost: { type: 'string' },
    plugin: { type: 'string' },
    trackgen: { type: 'string' },
    relay: { type: 'string' },
    work: { type: 'string' },
    shots: { type: 'string' },
  },
});
for (const name of ['simhost', 'plugin', 'trackgen', 'relay', 'work']) {
  if (!options[name]) throw new Error(`--${name} is required`);
}

const CARS = 20;
const FULL_HD = { width: 1920, height: 1080 };
const HD = { width: 1280, height: 720 };
const KINDS = ['tower', 'battle', 'ticker', 'map', 'session'];

let standIn;
let relay;
let chrome;
let tokenFile;
let producer; // the producer page, opened with the token
const pageErrors = [];

async function openOverlay(address, viewport = FULL_HD) {
  const page = await chrome.browser.newPage();
  page.on('pageerror', (error) => pageErrors.push(`${address}: ${error}`));
  try {
    await page.setViewport(viewport);
    await page.goto(new URL(address, relay.url).href, { waitUntil: 'load', timeout: 60000 });
    await waitFor(`${address} to have its data`, () => page.evaluate(() => document.body.dataset.ready === 'true'), 60);
  } catch (error) {
    await page.close().catch(() => {});
    throw error;
  }
  return page;
}

/** The overlay's box once shown (its rect), waiting for it. */
function shownBox(page, what, seconds = 60) {
  return waitFor(what, () =>
    page.evaluate(() => {
      const box = document.querySelector('#stage .box');
      if (!box || box.hidden) return null;
      const r = box.getBoundingClientRect();
      return r.width > 0 && r.height > 0 ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null;
    }), seconds);
}

/** Alpha of the page's screenshot (no background) outside and inside the
 *  boxes: counts of opaque pixels outside, of painted ones inside. The PNG is
 *  decoded by the browser itself in a blank page. */
async function alphaCheck(page) {
  const boxes = await page.$$eval('#stage .box:not([hidden])', (els) => els.map((el) => {
    const r = el.getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom];
  }));
  const png = await page.screenshot({ omitBackground: true, encoding: 'base64' });
  const blank = await chrome.browser.newPage();
  try {
    return await blank.evaluate(async (png, boxes) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(image, 0, 0);
      const data = ctx.getImageData(0, 0, image.width, image.height).data;
      let outsideOpaque = 0;
      let inside = 0;
      let insidePainted = 0;
      // Half a pixel of anti-aliasing around a box counts as the box.
      const within = (x, y) => boxes.some(([l, t, r, b]) => x >= l - 1 && x < r + 1 && y >= t - 1 && y < b + 1);
      for (let y = 0; y < image.height; y += 2) {
        for (let x = 0; x < image.width; x += 2) {
          const alpha = data[(y * image.width + x) * 4 + 3];
          if (within(x, y)) {
            inside++;
            if (alpha > 0) insidePainted++;
          } else if (alpha > 0) outsideOpaque++;
        }
      }
      return { width: image.width, height: image.height, outsideOpaque, inside, insidePainted };
    }, png, boxes);
  } finally {
    await blank.close();
  }
}

/** Scroll bars, and elements whose box runs out of their parent's. */
function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth || root.scrollHeight > root.clientHeight) faults.push('scroll bars');
    const stage = document.getElementById('stage');
    const s = stage.getBoundingClientRect();
    for (const el of stage.querySelectorAll('*')) {
      if (el.closest('[hidden]')) continue;
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      const p = el.parentElement.getBoundingClientRect();
      const out = r.left < p.left - 1 || r.top < p.top - 1 || r.right > p.right + 1 || r.bottom > p.bottom + 1;
      const offStage = r.left < s.left - 1 || r.top < s.top - 1 || r.right > s.right + 1 || r.bottom > s.bottom + 1;
      if (out || offStage) faults.push(`${el.className || el.tagName} "${el.textContent.slice(0, 30)}" outside its box`);
      // Text cut by its own box is shown with an ellipsis only where the box asks for one.
      if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).textOverflow !== 'ellipsis' && el.tagName !== 'CANVAS') {
        faults.push(`${el.className || el.tagName} "${el.textContent.slice(0, 30)}" overflows`);
      }
    }
    return faults;
  });
}

/** What the overlay shows now, to see it change. */
function snapshot(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector('#stage canvas');
    if (canvas) return canvas.toDataURL().length + ':' + canvas.toDataURL().slice(-200);
    return document.getElementById('stage').textContent;
  });
}

/** Clicks a control of the producer page (in the page: it is a tab in the
 *  background, which draws no frames for a pointer's click). */
async function press(selector) {
  await producer.$eval(selector, (el) => el.click());
}

/** Tells the producer page to pick `value` in the control `id`. */
async function choose(id, value) {
  await producer.select(`#${id}`, value);
}

before(async () => {
  rmSync(options.work, { recursive: true, force: true });
  mkdirSync(options.work, { recursive: true });
  standIn = new StandIn(options, path.join(options.work, 'standin'), ['--speed', '4', '--pit-stint', '2']);
  standIn.generateTrack();
  await standIn.start();
  tokenFile = path.join(options.work, 'producer.token');
  relay = new RelayProcess(options.relay, path.join(options.work, 'relay'), ['--producer-token', tokenFile]);
  await relay.start(standIn.port);
  chrome = await launchBrowser();
  await waitFor('the relay to have a session', async () => (await relay.json('api/session')).cars.length === CARS, 60);
});

after(async () => {
  await chrome?.close();
  await relay?.stop();
  await standIn?.stop();
});

describe('producer token', () => {
  it('is generated into its file, readable by its owner only, and never logged', () => {
    const token = readFileSync(tokenFile, 'utf8').trim();
    assert.ok(token.length >= 16);
    if (process.platform !== 'win32') assert.equal(statSync(tokenFile).mode & 0o777, 0o600);
    const log = readFileSync(path.join(options.work, 'relay', 'relay.log'), 'utf8');
    assert.ok(log.includes(`Producer token generated into ${tokenFile}`));
    assert.ok(!log.includes(token));
  });

  it('is needed by the producer page and its API', async () => {
    const token = readFileSync(tokenFile, 'utf8').trim();
    const status = async (address, headers = {}) => (await fetch(new URL(address, relay.url), { headers })).status;
    assert.equal(await status('producer'), 401);
    assert.equal(await status('producer?token=wrong-token-0123456789'), 401);
    assert.equal(await status('overlay/producer.html'), 401);
    assert.equal(await status('api/producer'), 401);
    assert.equal(await status('api/producer', { Authorization: 'Bearer not-it' }), 401);
    assert.equal(await status(`producer?token=${token}`), 200);
    // The overlays stay public.
    assert.equal(await status('overlay/tower'), 200);
    assert.equal(await status('api/overlay'), 200);
  });
});

describe('overlays', () => {
  for (const viewport of [FULL_HD, HD]) {
    for (const kind of KINDS) {
      it(`${kind} at ${viewport.width}x${viewport.height}: transparent around its box, inside the source, live`, async () => {
        const page = await openOverlay(`overlay/${kind}`, viewport);
        try {
          await shownBox(page, `the ${kind} box`);
          if (kind === 'map') {
            await waitFor('the track on the map', () => page.evaluate(() => {
              const c = document.querySelector('#stage canvas');
              const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
              for (let i = 3; i < d.length; i += 4 * 97) if (d[i] > 0) return true;
              return false;
            }), 40);
          }
          const alpha = await alphaCheck(page);
          assert.equal(alpha.width, viewport.width);
          assert.equal(alpha.height, viewport.height);
          assert.equal(alpha.outsideOpaque, 0, `${kind}: painted pixels outside the box`);
          assert.ok(alpha.insidePainted > 0, `${kind}: nothing painted in the box`);
          assert.deepEqual(await layoutFaults(page), []);
          if (options.shots && viewport === FULL_HD) {
            mkdirSync(options.shots, { recursive: true });
            await page.screenshot({ path: path.join(options.shots, `overlay-${kind}.png`), omitBackground: true });
          }
          // Live: what it shows changes as the race runs (the ticker's first event,
          // the tower's gaps, the map's cars, the session's clock).
          const first = await snapshot(page);
          await waitFor(`the ${kind} overlay to change`, async () => (await snapshot(page)) !== first, 60, 300);
        } finally {
          await page.close();
        }
      });
    }
  }

  // Each option changes what it should; anything else leaves the default.
  const cases = [
    { label: 'rows=5 shows five rows', address: 'overlay/tower?rows=5', check: { rows: 5 } },
    { label: 'rows=0 is clamped to one row', address: 'overlay/tower?rows=0', check: { rows: 1 } },
    { label: 'rows=500 is clamped: the whole field', address: 'overlay/tower?rows=500', check: { rows: CARS } },
    { label: 'an unknown option is ignored', address: 'overlay/tower?colour=pink&rows=x', check: { rows: CARS } },
    { label: 'gap=interval shows intervals', address: 'overlay/tower?gap=interval', check: { gap: 'interval', firstGap: 'Interval' } },
    { label: 'gap=sideways is ignored', address: 'overlay/tower?gap=sideways', check: { gap: 'leader', firstGap: 'Leader' } },
    { label: 'car=3 marks car 3', address: 'overlay/tower?car=3', check: { focusRow: '3' } },
    { label: 'a car not in the session marks none', address: 'overlay/tower?car=77', check: { focusRow: null, rows: CARS } },
    { label: 'a battle for a car not in the session shows nothing', address: 'overlay/battle?car=77', check: { hidden: true } },
    { label: 'a battle for car 3 has car 3 in it', address: 'overlay/battle?car=3', check: { battleHas: '3' } },
    { label: 'a class no car has shows no tower', address: 'overlay/tower?class=GT3', check: { hidden: true } },
    { label: 'theme=light makes light boxes', address: 'overlay/session?theme=light', check: { theme: 'light', light: true } },
    { label: 'scale=0.5 halves the box', address: 'overlay/session?scale=0.5', check: { width: 260 } },
    { label: 'scale=50 is clamped to 2', address: 'overlay/session?scale=50', check: { width: 1040 } },
    { label: 'bg=#00ff00 paints the page', address: 'overlay/session?bg=%2300ff00', check: { background: 'rgb(0, 255, 0)' } },
    { label: 'bg=red is ignored', address: 'overlay/session?bg=red', check: { background: 'rgba(0, 0, 0, 0)' } },
    { label: 'delay=5 shows the session 5 s behind', address: 'overlay/tower?delay=5', check: { rows: CARS, delayed: 5 } },
  ];
  for (const c of cases) {
    it(`option: ${c.label}`, async () => {
      const page = await openOverlay(c.address);
      try {
        const want = c.check;
        if (want.hidden) {
          // Given time to show something, it still shows nothing.
          await new Promise((resolve) => setTimeout(resolve, 1500));
          assert.equal(await page.$eval('#stage .box', (box) => box.hidden), true);
          return;
        }
        await shownBox(page, c.label);
        const seen = await waitFor(c.label, () => page.evaluate(() => {
          const box = document.querySelector('#stage .box');
          const rows = [...box.querySelectorAll('.row')];
          return {
            rows: rows.length,
            gap: box.dataset.gap,
            firstGap: rows[0]?.querySelector('.gap').textContent,
            focusRow: box.querySelector('.row.focus')?.dataset.slot ?? null,
            battle: (box.dataset.cars ?? '').split(','),
            theme: document.body.dataset.theme,
            boxColour: getComputedStyle(box).backgroundColor,
            width: box.getBoundingClientRect().width,
            background: getComputedStyle(document.body).backgroundColor,
          };
        }).then((s) => (s.rows > 0 || !('rows' in want) ? s : null)), 30);
        if ('rows' in want) assert.equal(seen.rows, want.rows);
        if ('gap' in want) assert.equal(seen.gap, want.gap);
        if ('firstGap' in want) assert.equal(seen.firstGap, want.firstGap);
        if ('focusRow' in want) assert.equal(seen.focusRow, want.focusRow);
        if ('battleHas' in want) assert.ok(seen.battle.includes(want.battleHas), seen.battle.join());
        if ('theme' in want) assert.equal(seen.theme, want.theme);
        if (want.light) {
          const [r, g, b] = seen.boxColour.match(/[\d.]+/g).map(Number);
          assert.ok(r > 200 && g > 200 && b > 200, seen.boxColour);
        }
        if ('width' in want) assert.ok(Math.abs(seen.width - want.width) < 2, `width ${seen.width}`);
        if ('background' in want) assert.equal(seen.background, want.background);
        if ('delayed' in want) {
          // Drawn from the recording, the delay behind the live sample (samples come each second or so).
          const behind = await waitFor('the delayed sample', () => page.evaluate(() => {
            const { shownTime, liveTime } = document.body.dataset;
            return shownTime && liveTime ? Number(liveTime) - Number(shownTime) : 0;
          }), 30, 100);
          // The recording's open minute is fetched again at most each second, so a few seconds more may pass.
          assert.ok(behind >= want.delayed - 0.01 && behind <= want.delayed + 8, `drawn ${behind} s behind`);
        }
        assert.deepEqual(await layoutFaults(page), []);
      } finally {
        await page.close();
      }
    });
  }
});

describe('producer', () => {
  before(async () => {
    const token = readFileSync(tokenFile, 'utf8').trim();
    producer = await chrome.browser.newPage();
    producer.on('pageerror', (error) => pageErrors.push(`producer: ${error}`));
    await producer.goto(new URL(`producer?token=${token}`, relay.url).href, { waitUntil: 'load', timeout: 60000 });
    await waitFor('the producer page to connect and list the cars', () =>
      producer.evaluate(() => document.getElementById('link').dataset.state === 'open' &&
        document.getElementById('focus').options.length > 1), 60);
  });

  after(async () => {
    await choose('focus', '');
    await producer?.close();
  });

  it('moves the focus car on two overlays within a second', async () => {
    const tower = await openOverlay('overlay/tower');
    const map = await openOverlay('overlay/map');
    try {
      await shownBox(tower, 'the tower');
      for (const car of ['4', '9']) {
        const sent = Date.now();
        await choose('focus', car);
        const arrived = [];
        for (const page of [tower, map]) {
          arrived.push(await waitFor(`car ${car} in focus`, () => page.evaluate((car) => {
            const box = document.querySelector('#stage .box');
            const focused = box.querySelector('.row.focus')?.dataset.slot ?? box.dataset.focus;
            return focused === car ? Number(document.body.dataset.producerAt) : 0;
          }, car), 10, 50));
        }
        for (const at of arrived) assert.ok(at - sent < 1000, `followed after ${at - sent} ms`);
      }
    } finally {
      await tower.close();
      await map.close();
    }
  });

  it('switches the tower to intervals and the ticker off', async () => {
    const tower = await openOverlay('overlay/tower');
    const ticker = await openOverlay('overlay/ticker');
    try {
      await press('input[name="gap"][value="interval"]');
      await waitFor('intervals on the tower', () => tower.$eval('#stage .box', (box) => box.dataset.gap === 'interval'), 10, 50);
      await press('#ticker');
      await waitFor('the ticker gone', () => ticker.$eval('#stage .box', (box) => box.hidden), 10, 50);
      await press('#ticker');
      await press('input[name="gap"][value="leader"]');
      await waitFor('the ticker back', () => ticker.$eval('#stage .box', (box) => !box.hidden), 10, 50);
    } finally {
      await tower.close();
      await ticker.close();
    }
  });

  it('is back in its state within a second of a reload', async () => {
    await choose('focus', '6');
    const tower = await openOverlay('overlay/tower');
    try {
      await waitFor('car 6 in focus', () => tower.$eval('#stage .box', (box) => box.querySelector('.row.focus')?.dataset.slot === '6'), 10, 50);
      // The page notes when it is whole again, measured from the start of its navigation.
      await tower.evaluateOnNewDocument(() => {
        const check = () => {
          const box = document.querySelector('#stage .box');
          if (box && !box.hidden && box.querySelectorAll('.row').length === 20 && box.querySelector('.row.focus')?.dataset.slot === '6') {
            window.restoredAt = performance.now();
          } else {
            setTimeout(check, 10);
          }
        };
        setTimeout(check, 0);
      });
      await tower.reload({ waitUntil: 'load' });
      const restoredAt = await waitFor('the tower back after the reload', () => tower.evaluate(() => window.restoredAt ?? 0), 10, 50);
      assert.ok(restoredAt < 1000, `back after ${Math.round(restoredAt)} ms`);
    } finally {
      await tower.close();
    }
  });

  it('loses only its own connection to a bad message', async () => {
    const tower = await openOverlay('overlay/tower');
    try {
      const closed = await producer.evaluate(() => new Promise((resolve) => {
        const socket = new WebSocket(new URL('api/producer', window.location.href).href.replace(/^http/, 'ws'));
        socket.onopen = () => socket.send('{"focus": "the red one"}');
        socket.onclose = () => resolve(true);
        setTimeout(() => resolve(false), 5000);
      }));
      assert.ok(closed, 'the bad producer connection was not closed');
      // The producer page's own connection and the overlays carry on.
      await choose('focus', '2');
      await waitFor('car 2 in focus', () => tower.$eval('#stage .box', (box) => box.querySelector('.row.focus')?.dataset.slot === '2'), 10, 50);
      assert.equal(await producer.evaluate(() => document.getElementById('link').dataset.state), 'open');
    } finally {
      await tower.close();
    }
  });
});

describe('the pages', () => {
  it('threw nothing', () => {
    assert.deepEqual(pageErrors, []);
  });
});
