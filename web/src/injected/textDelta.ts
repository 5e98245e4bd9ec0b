// The shared front and back of two texts: a large text crosses to the back end
// as its difference from the last one both sides hold, so only the changed
// middle travels.

// The length of the part two texts share at their front, compared a block at a
// time, never ending inside a surrogate pair.
export function sharedFront(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  let at = 0;
  for (let step = 65536; step >= 1; step >>= 4)
    while (at + step <= n && a.slice(at, at + step) === b.slice(at, at + step)) at += step;
  if (at > 0 && at < n && (a.charCodeAt(at - 1) & 0xfc00) === 0xd800) at -= 1;
  return at;
}

// The length of the part two texts share at their back, at most `room` long
// (what the front left), never starting inside a surrogate pair.
export function sharedBack(a: string, b: string, room: number): number {
  let kept = 0;
  for (let step = 65536; step >= 1; step >>= 4)
    while (
      kept + step <= room &&
      a.slice(a.length - kept - step, a.length - kept) === b.slice(b.length - kept - step, b.length - kept)
    )
      kept += step;
  if (kept > 0 && kept < a.length && (a.charCodeAt(a.length - kept) & 0xfc00) === 0xdc00) kept -= 1;
  return kept;
}
