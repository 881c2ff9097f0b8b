// A stand-in for circuitcast-relay's web side, for working on the page without
// a simulator: serves web/ and a made-up session by the relay's web contract
// (docs/WEB-API.md) on 127.0.0.1. Not used by the tests, which run the real
// stand-in and relay.
//   node tests/web/fake-relay.mjs [--port N] [--cars N] [--race|--practice]
// Typing "s" + Enter toggles the upstream between live and stale.

import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const port = option('--port', 8080);
const carCount = option('--cars', 12);
const sessionNumber = args.includes('--practice') ? 2 : 7;
const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web');

// An oval of two straights and two half circles, 2 km long, 12 m wide.
const R = 180;
const S = 2000 / 2 - Math.PI * R;
const lapLength = 2 * S + 2 * Math.PI * R;
function along(d, offset = 0) {
  d = ((d % lapLength) + lapLength) % lapLength;
  let x, z, h;
  if (d < S) [x, z, h] = [d - S / 2, -R, Math.PI / 2];
  else if (d < S + Math.PI * R) {
    const a = (d - S) / R;
    [x, z, h] = [S / 2 + R * Math.sin(a), -R * Math.cos(a), Math.PI / 2 - a];
  } else if (d < 2 * S + Math.PI * R) [x, z, h] = [S / 2 - (d - S - Math.PI * R), R, -Math.PI / 2];
  else {
    const a = (d - 2 * S - Math.PI * R) / R;
    [x, z, h] = [-S / 2 - R * Math.sin(a), R * Math.cos(a), -Math.PI / 2 - a];
  }
  // The left edge of the direction of travel is offset towards the inside.
  return { x: x - offset * Math.cos(h), z: z + offset * Math.sin(h), h };
}
function strip(halfWidth) {
  const points = [];
  for (let i = 0; i <= 200; i++) {
    const d = (i % 200) * (lapLength / 200);
    const a = along(d, halfWidth);
    const b = along(d, -halfWidth);
    points.push(a.x, a.z, b.x, b.z);
  }
  return points;
}
const track = {
  name: 'Fake Oval',
  bounds: [-S / 2 - R - 20, -R - 20, S / 2 + R + 20, R + 20],
  segments: [{ kind: 1, points: strip(12) }, { kind: 0, points: strip(6) }],
};

const names = ['Felix Nordin', 'Ana Sousa', 'Kenji Mori', 'Lea Brandt', 'Omar Haddad', 'Ines Vidal', 'Tom Price',
  'Mira Kovac', 'Jon Eriksen', 'Sara Conti', 'Ravi Nair', 'Ella Novak'];
const cars = Array.from({ length: carCount }, (_, i) => ({
  slot: i + 3, name: names[i % names.length] + (i >= names.length ? ` ${i}` : ''),
  speed: 52 - i * 0.6, start: -i * 40,
}));
let upstream = 'live';
let seq = 0;
const started = Date.now();
let snapshot = null;

function sample() {
  const time = 30 + (Date.now() - started) / 1000;
  const state = cars.map((c) => {
    const total = c.start + c.speed * time;
    const lap = Math.floor(total / lapLength);
    const lapDistance = total - lap * lapLength;
    const p = along(lapDistance);
    return { c, total, lap, lapDistance, p };
  }).sort((a, b) => b.total - a.total);
  const leader = state[0];
  return {
    seq: ++seq, upstream,
    session: { track: track.name, number: sessionNumber, kind: sessionNumber === 7 ? 'race' : 'practice',
               endTime: sessionNumber === 7 ? 0 : 3600, maxLaps: 30, lapDistance: lapLength },
    time, valid: true, bestLap: { time: lapLength / cars[0].speed, slot: cars[0].slot }, trackEtag: '"fake-1"',
    cars: state.map((s, i) => ({
      slot: s.c.slot, name: s.c.name, place: i + 1, laps: Math.max(0, s.lap), lapDistance: s.lapDistance,
      gap: (leader.total - s.total) / s.c.speed, x: s.p.x, z: s.p.z, heading: s.p.h,
      sector: s.lapDistance < lapLength / 3 ? 1 : s.lapDistance < (2 * lapLength) / 3 ? 2 : 3,
      bestLap: s.lap > 0 ? lapLength / s.c.speed : null, lastLap: s.lap > 0 ? lapLength / s.c.speed + 0.4 : null,
      sector1: s.lap > 0 ? lapLength / 3 / s.c.speed : null, sector2: s.lap > 0 ? (2 * lapLength) / 3 / s.c.speed : null,
      inPits: i === state.length - 1, finish: 'none', ai: i % 3 === 1,
    })),
  };
}

// The smallest WebSocket server: handshake, unmasked text frames out; what
// the client sends is not read (the page sends nothing).
const sockets = new Set();
function frame(text) {
  const body = Buffer.from(text);
  let head;
  if (body.length < 126) head = Buffer.from([0x81, body.length]);
  else if (body.length < 65536) {
    head = Buffer.alloc(4);
    head[0] = 0x81; head[1] = 126; head.writeUInt16BE(body.length, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x81; head[1] = 127; head.writeBigUInt64BE(BigInt(body.length), 2);
  }
  return Buffer.concat([head, body]);
}

const types = { '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript' };
const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://localhost');
  if (url.pathname === '/api/session') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(snapshot));
    return;
  }
  if (url.pathname === '/api/track') {
    res.writeHead(200, { 'Content-Type': 'application/json', ETag: '"fake-1"' });
    res.end(JSON.stringify(track));
    return;
  }
  const name = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
  if (!/^[a-z]+\.(html|css|js)$/.test(name)) {
    res.writeHead(404).end();
    return;
  }
  try {
    const body = await readFile(path.join(webDir, name));
    res.writeHead(200, { 'Content-Type': types[path.extname(name)] });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});
server.on('upgrade', (req, socket) => {
  if (new URL(req.url, 'http://localhost').pathname !== '/api/live') return socket.destroy();
  const accept = createHash('sha1').update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11')
    .digest('base64');
  socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
  socket.on('data', () => {});
  socket.on('error', () => sockets.delete(socket));
  socket.on('close', () => sockets.delete(socket));
  sockets.add(socket);
  if (snapshot) socket.write(frame(JSON.stringify({ type: 'full', ...snapshot })));
});

setInterval(() => {
  if (upstream !== 'live') return;
  snapshot = sample();
  // Deltas carry every field here; the page treats them as "changed".
  const { session, upstream: _, trackEtag, ...rest } = snapshot;
  const delta = JSON.stringify({ type: 'delta', ...rest });
  for (const s of sockets) s.write(frame(delta));
}, 1000);
snapshot = sample();

process.stdin.on('data', (d) => {
  if (!String(d).trim().startsWith('s')) return;
  upstream = upstream === 'live' ? 'stale' : 'live';
  snapshot = { ...snapshot, upstream };
  for (const s of sockets) s.write(frame(JSON.stringify({ type: 'status', upstream })));
});

server.listen(port, '127.0.0.1', () => console.log(`fake relay: http://127.0.0.1:${port}/`));
