import { errorMessageOf } from "../invoke";

// What a failed write means for what the page does next. The back end words a
// disk that takes no writes as "{what}: {reason} (the stored catalog stays as it
// was)", the reason in plain words ("the disk is full", "the folder is
// read-only"); a catalog whose write lock another program holds past the busy
// time-out fails with the engine's "database is locked".
export interface SaveFailure {
  // Another program holds the catalog: the same save goes through once it lets go.
  busy: boolean;
  // Why the disk refuses the write, as the back end words it; "" when the failure
  // gives no such reason.
  reason: string;
}

const BUSY = /\bdatabase (?:table |schema )?is (?:locked|busy)\b/i;
const REFUSED = /: ([^:\n]+?) \(the stored catalog stays as it was\)/;

export function saveFailureOf(error: unknown): SaveFailure {
  const message = errorMessageOf(error);
  const refused = REFUSED.exec(message);
  if (refused) return { busy: false, reason: refused[1]!.trim() };
  return { busy: BUSY.test(message), reason: "" };
}
