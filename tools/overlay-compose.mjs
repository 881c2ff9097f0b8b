// Composes the overlays' screenshots (transparent 1920x1080 PNGs, as
// `overlay.test.mjs --shots DIR` writes them) over a sample frame, as a
// stream shows them: docs/overlays/composed.png. The frame is drawn here (a
// sky, a horizon and a grey road), so nothing is loaded from outside.
//
//   node tools/overlay-compose.mjs [--shots docs/overlays] [--out docs/overlays/composed.png]

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { launchBrowser } from '../tests/web/browser.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({
  options: { shots: { type: 'string', default: 'docs/overlays' }, out: { type: 'string', default: 'docs/overlays/composed.png' } },
});
const shots = path.resolve(root, values.shots);
const layers = ['map', 'tower', 'session', 'battle', 'ticker']
  .map((kind) => `data:image/png;base64,${readFileSync(path.join(shots, `overlay-${kind}.png`)).toString('base64')}`);

const chrome = await launchBrowser();
try {
  const page = await chrome.browser.newPage();
  await page.setViewport({ width: 1920, height: 1080 });
  await page.setContent(`<!doctype html><html><body style="margin:0;width:1920px;height:1080px;position:relative;overflow:hidden;
    background:linear-gradient(#6fa8dc 0%,#cfe2f3 45%,#7a9a5a 45.5%,#55703d 100%)">
    <div style="position:absolute;left:35%;right:35%;top:45.5%;bottom:0;background:#5b5f63;clip-path:polygon(46% 0,54% 0,100% 100%,0 100%)"></div>
    ${layers.map((src) => `<img src="${src}" style="position:absolute;inset:0;width:1920px;height:1080px">`).join('')}
  </body></html>`, { waitUntil: 'load' });
  await page.screenshot({ path: path.resolve(root, values.out) });
} finally {
  await chrome.close();
}
