// The programs behind the page in a browser test: the simulator stand-in with
// the plug-in on a generated track, and circuitcast-relay following it, each a
// child process with its output in a work directory. Every wait is bounded.

import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, openSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

export const TRACK = 'Circuitcast Park';

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Calls `probe` until it returns something truthy (returned), or throws with
 *  `what` and the last value once `seconds` have passed. */
export async function waitFor(what, probe, seconds = 30, everyMs = 200) {
  const deadline = Date.now() + seconds * 1000;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out after ${seconds} s waiting for ${what} (last: ${String(last)})`);
    await sleep(everyMs);
  }
}

function startChild(program, args, outFile) {
  const out = openSync(outFile, 'w');
  const child = spawn(program, args, { stdio: ['ignore', out, out] });
  child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

/** Ends `child` with `signal` (SIGKILL after 20 s); its {code, signal}, or
 *  null when it was not running. */
async function endChild(child, signal) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return null;
  child.kill(signal);
  const ended = await Promise.race([child.exited, sleep(20000).then(() => null)]);
  if (ended !== null) return ended;
  child.kill('SIGKILL');
  return child.exited;
}

/** The stand-in in `dir`: a 20-car race (or `session`) on a generated track. The system picks
 *  its port at the first start; `restart` takes the same one again. */
export class StandIn {
  constructor({ simhost, plugin, trackgen }, dir, extraArgs = []) {
    this.programs = { simhost, plugin, trackgen };
    this.dir = dir;
    this.extraArgs = extraArgs;
    this.session = 7;
    this.port = 0;
    this.child = null;
    mkdirSync(dir, { recursive: true });
  }

  generateTrack() {
    const result = spawnSync(this.programs.trackgen, ['--out', this.dir, '--name', TRACK], { encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`track generator failed: ${result.stderr}${result.stdout}`);
  }

  async start() {
    writeFileSync(path.join(this.dir, 'CircuitcastPlugin.ini'), `[GENERAL]\nPort=${this.port}\nMaxConnections=8\n`);
    for (const name of readdirSync(this.dir)) {
      if (/^CircuitcastPlugin_\d+\.log$/.test(name)) rmSync(path.join(this.dir, name));
    }
    this.child = startChild(
      this.programs.simhost,
      ['--plugin', this.programs.plugin, '--dir', this.dir, '--track', TRACK, '--quiet',
        '--cars', '20', '--session', String(this.session), '--laps', '30', ...this.extraArgs],
      path.join(this.dir, 'simhost.out'),
    );
    // The plug-in's log is named after the port it bound.
    const port = await waitFor('the stand-in to bind its port', () => {
      if (this.child.exitCode !== null) throw new Error(`the stand-in exited: ${this.output()}`);
      const log = readdirSync(this.dir).find((name) => /^CircuitcastPlugin_\d+\.log$/.test(name));
      return log ? Number(log.match(/\d+/)[0]) : 0;
    });
    if (this.port !== 0 && port !== this.port) throw new Error(`the stand-in came back on port ${port}, not ${this.port}`);
    this.port = port;
  }

  get running() {
    return this.child !== null && this.child.exitCode === null && this.child.signalCode === null;
  }

  /** The simulator killed: no shut-down, the system closes its sockets. */
  async kill() {
    await endChild(this.child, 'SIGKILL');
  }

  /** Asks it to end (SIGTERM); how it ended. */
  async stop() {
    return endChild(this.child, 'SIGTERM');
  }

  output() {
    const file = path.join(this.dir, 'simhost.out');
    return existsSync(file) ? readFileSync(file, 'utf8') : '';
  }
}

/** circuitcast-relay following `upstreamPort`, both of its ports on loopback;
 *  the HTTP port is picked by the system at the first start and kept after. */
export class RelayProcess {
  /** `extraArgs` go after the usual ones (e.g. a producer token file). */
  constructor(program, dir, extraArgs = []) {
    this.program = program;
    this.dir = dir;
    this.extraArgs = extraArgs;
    this.httpPort = 0;
    this.child = null;
    mkdirSync(dir, { recursive: true });
  }

  get url() {
    return `http://127.0.0.1:${this.httpPort}/`;
  }

  async start(upstreamPort) {
    const out = path.join(this.dir, 'relay.out');
    this.child = startChild(
      this.program,
      ['--upstream', `127.0.0.1:${upstreamPort}`, '--bind', '127.0.0.1', '--port', '0',
        '--http', String(this.httpPort), '--log', path.join(this.dir, 'relay.log'), ...this.extraArgs],
      out,
    );
    const port = await waitFor('the relay to serve its web port', () => {
      const text = existsSync(out) ? readFileSync(out, 'utf8') : '';
      if (this.child.exitCode !== null) throw new Error(`the relay exited: ${text}`);
      const found = text.match(/web page on port (\d+)/);
      return found ? Number(found[1]) : 0;
    });
    this.httpPort = port;
  }

  get running() {
    return this.child !== null && this.child.exitCode === null && this.child.signalCode === null;
  }

  async kill() {
    await endChild(this.child, 'SIGKILL');
  }

  /** Asks it to end (SIGTERM); how it ended. */
  async stop() {
    return endChild(this.child, 'SIGTERM');
  }

  /** GET `api` (relative to the page) as JSON. */
  async json(api) {
    const response = await fetch(new URL(api, this.url));
    if (!response.ok) throw new Error(`${api}: HTTP ${response.status}`);
    return response.json();
  }
}

/** A results server built before the race context, made of the stand-in's
 *  plug-in: a TCP proxy on loopback that passes everything but the viewers'
 *  race-context requests (types 5 to 7), which such a server never answers.
 *  The plug-in's replies come back untouched (a viewer that never asked the
 *  context gets no context bit in its masks). */
export class ContextlessServer {
  static CONTEXT_TYPES = new Set([5, 6, 7]);

  constructor(upstreamPort) {
    this.upstreamPort = upstreamPort;
    this.port = 0;
    this.dropped = 0;
    this.server = null;
    this.sockets = new Set();
  }

  async start() {
    this.server = net.createServer((viewer) => {
      const upstream = net.connect(this.upstreamPort, '127.0.0.1');
      for (const s of [viewer, upstream]) {
        this.sockets.add(s);
        s.on('error', () => {});
        s.on('close', () => {
          this.sockets.delete(s);
          viewer.destroy();
          upstream.destroy();
        });
      }
      upstream.on('data', (chunk) => viewer.write(chunk));
      // Requests are whole messages by their header's length; a split one waits for the rest.
      let pending = Buffer.alloc(0);
      viewer.on('data', (chunk) => {
        pending = Buffer.concat([pending, chunk]);
        const out = [];
        while (pending.length >= 4) {
          const length = pending.readUInt16LE(0);
          if (length < 4) {
            // Not a message: pass it on as it is and let the server say so.
            out.push(pending);
            pending = Buffer.alloc(0);
            break;
          }
          if (pending.length < length) break;
          const message = pending.subarray(0, length);
          if (ContextlessServer.CONTEXT_TYPES.has(message[2])) this.dropped++;
          else out.push(message);
          pending = pending.subarray(length);
        }
        if (out.length > 0) upstream.write(Buffer.concat(out));
      });
    });
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(0, '127.0.0.1', resolve);
    });
    this.port = this.server.address().port;
  }

  async stop() {
    if (this.server === null) return;
    for (const s of this.sockets) s.destroy();
    await new Promise((resolve) => this.server.close(() => resolve()));
    this.server = null;
  }
}
