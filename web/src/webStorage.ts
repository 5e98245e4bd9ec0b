import { buildErrorReport, errorMessageOf } from "./invoke";
import { appState } from "./store";
import { openBackendErrorReport } from "./views/backendError";

// The page's small web-storage helpers. Reading and removing never fail towards
// the caller; a write that fails (storage full, storage refused) is shown to the
// user in the error report, because what they just did was not kept.

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function readStorage(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function removeStorage(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to keep: a copy that cannot be removed is overwritten or ignored later.
  }
}

export function writeStorage(key: string, text: string): boolean {
  try {
    const store = storage();
    if (!store) throw new Error("web storage is not available");
    store.setItem(key, text);
    return true;
  } catch (error) {
    console.error(`cannot save ${key}`, errorMessageOf(error));
    openBackendErrorReport(appState.backendError, buildErrorReport(`web storage: save ${key}`, error));
    return false;
  }
}
