// The page's link to the relay: the push channel (WebSocket /api/live),
// opened again by itself with a growing wait when it closes, and the track
// outline (/api/track). Addresses are relative to the page, so it works the
// same behind a proxy that serves it under a path of its own. Main thread only.

const FIRST_WAIT = 1000; // ms
const LONGEST_WAIT = 15000; // ms

/** Wait before reconnect attempt `attempt` (0 for the first): 1 s, 2 s, 4 s ...
 *  at most 15 s, each spread by up to a fifth so that the audience of a
 *  restarted relay does not come back in one burst. */
export function reconnectDelay(attempt, random = Math.random) {
  const base = Math.min(LONGEST_WAIT, FIRST_WAIT * 2 ** Math.min(attempt, 16));
  return Math.round(base * (0.8 + 0.2 * random()));
}

/**
 * Events: "message" (detail: one parsed message), "state" (detail:
 * {state: "connecting" | "open" | "waiting", retryAt: ms timestamp or null}).
 */
export class RelayConnection extends EventTarget {
  constructor(pageUrl) {
    super();
    const url = new URL('api/live', pageUrl);
    url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
    this.liveUrl = url.href;
    this.trackUrl = new URL('api/track', pageUrl).href;
    this.analyticsUrl = new URL('api/analytics', pageUrl).href;
    this.eventsUrl = new URL('api/events', pageUrl).href;
    this.historyUrl = new URL('api/history', pageUrl).href;
    this.socket = null;
    this.attempt = 0;
    this.timer = null;
  }

  start() {
    this.open();
  }

  open() {
    this.timer = null;
    this.emitState('connecting', null);
    let socket;
    try {
      socket = new WebSocket(this.liveUrl);
    } catch (error) {
      this.retry();
      return;
    }
    this.socket = socket;
    socket.addEventListener('open', () => this.emitState('open', null));
    socket.addEventListener('message', (event) => {
      // Only a connection that delivered data counts as working again.
      this.attempt = 0;
      let message;
      try {
        message = JSON.parse(event.data);
      } catch (error) {
        console.warn('relay: a message that is not JSON was ignored');
        return;
      }
      this.dispatchEvent(new CustomEvent('message', { detail: message }));
    });
    // "error" is always followed by "close"; one retry is scheduled there.
    socket.addEventListener('close', () => {
      if (this.socket === socket) {
        this.socket = null;
        this.retry();
      }
    });
  }

  retry() {
    const wait = reconnectDelay(this.attempt++);
    this.emitState('waiting', Date.now() + wait);
    this.timer = setTimeout(() => this.open(), wait);
  }

  /** Tries again at once (a waiting reconnect is brought forward). */
  reconnectNow() {
    if (this.timer === null) return;
    clearTimeout(this.timer);
    this.open();
  }

  emitState(state, retryAt) {
    this.state = state;
    this.dispatchEvent(new CustomEvent('state', { detail: { state, retryAt } }));
  }

  /** The outline, or null while the relay has none (404) or cannot be reached. */
  async fetchTrack() {
    try {
      // Revalidated every time: the outline may be cached for a few seconds,
      // and a "track" message means it has just changed.
      const response = await fetch(this.trackUrl, { cache: 'no-cache' });
      if (!response.ok) return null;
      return await response.json();
    } catch (error) {
      return null;
    }
  }

  /** One minute of the session's past (GET /api/history?stretch=n), or
   *  null when the relay has none there or cannot be reached. Closed minutes
   *  come from the browser's cache when it holds them. */
  async fetchHistory(stretch) {
    try {
      const response = await fetch(`${this.historyUrl}?stretch=${stretch}`);
      if (!response.ok) return null;
      return await response.json();
    } catch (error) {
      return null;
    }
  }

  /** Which minutes of the past the relay holds (GET /api/history), or null. */
  async fetchHistoryIndex() {
    try {
      const response = await fetch(this.historyUrl, { cache: 'no-store' });
      if (!response.ok) return null;
      return await response.json();
    } catch (error) {
      return null;
    }
  }

  /** The race analytics with the laps from `fromLap` on, or null when the
   *  relay cannot be reached or has none. */
  async fetchAnalytics(fromLap) {
    try {
      // Revalidated by its ETag: unchanged analytics cost a 304.
      const response = await fetch(`${this.analyticsUrl}?fromLap=${fromLap}`, { cache: 'no-cache' });
      if (!response.ok) return null;
      return await response.json();
    } catch (error) {
      return null;
    }
  }

  /** The race-control events from sequence `from` on, or null. */
  async fetchEvents(from) {
    try {
      const response = await fetch(`${this.eventsUrl}?from=${from}`, { cache: 'no-store' });
      if (!response.ok) return null;
      return await response.json();
    } catch (error) {
      return null;
    }
  }
}
