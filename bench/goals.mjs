// A window benchmark's goals, as bench/goals.hpp keeps them for the C++ ones:
// each is printed beside its figure, met or missed, and a benchmark that
// missed one ends with exit status 3, so that `scripts/bench.sh --check` can
// say no.

export const goalMissedStatus = 3;
let missed = 0;

// " (goal <= 1.3x, met)" or "... MISSED)": `value` must be at most `goal`
// (below it when `strict`). A figure that could not be measured misses.
export function goal(value, limit, { unit = 'x', strict = false } = {}) {
  const met = Number.isFinite(value) && (strict ? value < limit : value <= limit);
  if (!met) missed += 1;
  return ` (goal ${strict ? '<' : '<='} ${limit}${unit === 'x' ? 'x' : ` ${unit}`}, ${met ? 'met' : 'MISSED'})`;
}

// Sets the exit status once every figure is printed.
export function finishGoals() {
  if (missed === 0) return;
  console.log(`${missed} goal${missed === 1 ? '' : 's'} missed`);
  process.exitCode = goalMissedStatus;
}
