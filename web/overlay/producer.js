// The producer page: the cars from the page's own connection and model, and
// the choices sent over /api/producer (the browser adds the token's cookie the
// relay set when the page was opened with it). What the relay answers is
// shown, so two producers see each other's changes.

import { RelayConnection, reconnectDelay } from '../connection.js';
import { TimingModel } from '../model.js';
import { producerState } from './rules.js';

const base = new URL('./', window.location.href);
const model = new TimingModel();
const connection = new RelayConnection(base.href);
const controls = {
  focus: document.getElementById('focus'),
  battleA: document.getElementById('battleA'),
  battleB: document.getElementById('battleB'),
  ticker: document.getElementById('ticker'),
  class: document.getElementById('class'),
  gaps: [...document.querySelectorAll('input[name="gap"]')],
};
const link = document.getElementById('link');
let socket = null;
let attempt = 0;
let carsShown = '';

function fillSelect(select, entries) {
  const keep = select.value;
  while (select.options.length > 1) select.remove(1);
  for (const [value, text] of entries) {
    const option = document.createElement('option');
    option.value = value;
    option.textContent = text;
    select.appendChild(option);
  }
  select.value = keep;
}

function showCars() {
  const cars = model.newest().byPlace.filter((car) => car !== undefined);
  const key = cars.map((car) => `${car.slot}:${car.name}:${car.class ?? ''}`).sort().join('|');
  if (key === carsShown) return;
  carsShown = key;
  const entries = [...cars].sort((a, b) => a.slot - b.slot).map((car) => [String(car.slot), `#${car.slot} ${car.name}`]);
  for (const select of [controls.focus, controls.battleA, controls.battleB]) fillSelect(select, entries);
  const classes = [...new Set(cars.map((car) => car.class).filter((c) => typeof c === 'string' && c !== ''))].sort();
  fillSelect(controls.class, classes.map((c) => [c, c]));
}

function send(change) {
  if (socket !== null && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(change));
}

function carOrNull(value) {
  return value === '' ? null : Number(value);
}

controls.focus.addEventListener('change', () => send({ focus: carOrNull(controls.focus.value) }));
for (const select of [controls.battleA, controls.battleB]) {
  select.addEventListener('change', () => {
    const a = carOrNull(controls.battleA.value);
    const b = carOrNull(controls.battleB.value);
    if (a === null || b === null) send({ battle: null });
    else if (a !== b) send({ battle: [a, b] });
  });
}
controls.ticker.addEventListener('change', () => send({ ticker: controls.ticker.checked }));
controls.class.addEventListener('change', () => send({ class: controls.class.value === '' ? null : controls.class.value }));
for (const radio of controls.gaps) radio.addEventListener('change', () => radio.checked && send({ gap: radio.value }));

function showState(state) {
  controls.focus.value = state.focus === null ? '' : String(state.focus);
  controls.battleA.value = state.battle ? String(state.battle[0]) : '';
  controls.battleB.value = state.battle ? String(state.battle[1]) : '';
  controls.ticker.checked = state.ticker;
  controls.class.value = state.class;
  for (const radio of controls.gaps) radio.checked = radio.value === state.gap;
}

function open() {
  const url = new URL('api/producer', base);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  socket = new WebSocket(url.href);
  socket.addEventListener('open', () => {
    link.dataset.state = 'open';
    link.textContent = 'Connected';
  });
  socket.addEventListener('message', (event) => {
    attempt = 0;
    try {
      const state = producerState(JSON.parse(event.data));
      if (state !== null) {
        showState(state);
        document.body.dataset.version = String(JSON.parse(event.data).version);
      }
    } catch (error) {
      // Not a state: nothing to show.
    }
  });
  socket.addEventListener('close', () => {
    link.dataset.state = 'closed';
    link.textContent = 'Not connected (reload with ?token=… if the token changed)';
    setTimeout(open, reconnectDelay(attempt++));
  });
}

connection.addEventListener('message', (event) => {
  if (model.apply(event.detail) !== null) showCars();
});
connection.start();
open();
