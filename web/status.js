// What the status line says: whether the page reaches the relay, whether the
// relay reaches the simulator, and how old the data on show is. In words, so
// it does not depend on colour alone.

// Wall-clock seconds without a new sample before a live session is called quiet.
const QUIET_AFTER = 10;

/**
 * `link`: "connecting" | "open" | "waiting" (the push channel's state);
 * `everOpen`: whether it has been open before; `upstream`: the relay's word
 * ("live", "stale", "waiting"); `hasData`: a session is on show; `retryAt`,
 * `now`: ms timestamps; `sinceSample`: seconds since the last new sample.
 * Returns {state, text}; state is one of "connecting", "unreachable",
 * "waiting", "stale", "quiet", "live".
 */
export function describeStatus({ link, everOpen, upstream, hasData, retryAt, now, sinceSample }) {
  const keeping = hasData ? ' Showing the last data received.' : '';
  if (link !== 'open') {
    if (!everOpen && link === 'connecting') return { state: 'connecting', text: 'Connecting to the relay…' };
    if (link === 'waiting' && retryAt !== null) {
      const seconds = Math.max(1, Math.ceil((retryAt - now) / 1000));
      return { state: 'unreachable', text: `Relay unreachable: trying again in ${seconds} s.${keeping}` };
    }
    return { state: 'unreachable', text: `Relay unreachable: reconnecting…${keeping}` };
  }
  if (upstream === 'stale') {
    return {
      state: 'stale',
      text: `Data stale: the relay has lost the simulator and is reconnecting.${keeping}`,
    };
  }
  if (upstream !== 'live' || !hasData) {
    return { state: 'waiting', text: 'Connected: waiting for timing data from the simulator.' };
  }
  if (sinceSample !== null && sinceSample >= QUIET_AFTER) {
    return { state: 'quiet', text: `Live, but no new data for ${Math.floor(sinceSample)} s.` };
  }
  return { state: 'live', text: 'Live' };
}
