import { writesWaiting } from "../catalog/persist";
import { translate } from "../i18n/translate";
import { desktopHost } from "../invoke";
import { onWritesChanged } from "./writes";

// Tells the window whether writes are waiting (unsaved, on their way, or refused), so
// that the desktop is asked not to end the session meanwhile. A write that is stored
// within REPORT_AFTER_MS is never reported: only what keeps waiting holds a logout.
const REPORT_AFTER_MS = 1000;

let reported = false;
let timer: ReturnType<typeof setTimeout> | undefined;

function report(waiting: boolean): void {
  reported = waiting;
  const host = desktopHost();
  if (!host) return;
  const args = waiting ? { waiting, reason: translate("closeChoice.waiting") } : { waiting };
  host.invoke("plugin:window|writes_waiting", args).catch((error: unknown) => {
    console.warn("the window was not told whether writes wait", error);
  });
}

function check(): void {
  const waiting = writesWaiting();
  if (!waiting) {
    clearTimeout(timer);
    timer = undefined;
    if (reported) report(false);
    return;
  }
  if (reported || timer !== undefined) return;
  timer = setTimeout(() => {
    timer = undefined;
    if (writesWaiting() && !reported) report(true);
  }, REPORT_AFTER_MS);
}

export function installWritesWaitingReport(): void {
  onWritesChanged(check);
}
