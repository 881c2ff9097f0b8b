// The page's class rules against the tables the relay's and desktop's
// ClassStandings run too (tests/analytics).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';

import { CLASS_PALETTE, NO_CLASS_COLOUR, classColour, classColourIndex, classStandings } from '../../web/classes.js';

const table = (name) => JSON.parse(readFileSync(new URL(`../rules/${name}`, import.meta.url), 'utf8'));

describe('class standings, shared with the desktop and the relay', () => {
  for (const c of table('class-standings.json').cases) {
    it(c.name, () => {
      const cars = c.cars.map((f) => ({
        slot: f.slot, carClass: f.class, place: f.place, laps: f.laps, lapDistance: f.lapDistance, gap: f.gap,
        finish: f.finish ?? 'none', bestLap: f.bestLap ?? null,
      }));
      const shown = classStandings(cars, c.race).map((r) => [r.slot, r.classPlace, r.gap, r.interval, r.lapsDown]);
      assert.deepEqual(shown, c.rows);
    });
  }
});

describe('class colours, shared with the desktop and the relay', () => {
  const colours = table('class-colours.json');
  it('the palette', () => {
    assert.deepEqual(CLASS_PALETTE, colours.palette);
    assert.equal(NO_CLASS_COLOUR, colours.none);
  });
  for (const [name, index, colour] of colours.cases) {
    it(`"${name}"`, () => {
      assert.equal(classColourIndex(name), index);
      assert.equal(classColour(name), colour);
    });
  }
});
