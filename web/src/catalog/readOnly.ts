import { requestRender } from "../render";
import { appState } from "../store";

// A catalog the back end opened read-only (written by a newer version of brivanta, or
// on a disk that takes no writes when it was opened) takes no edits here: a change
// made on the page could never be stored, and a close would then have to drop it.
// The load says why; every action that would change the catalog asks first, and a
// refused one leaves the catalog untouched and says so in the window's notice.

export function catalogReadOnlyReason(): string | null {
  return appState.catalogLoad.readOnlyFor;
}

// True when the catalog takes no edits; the notice then says that nothing was changed.
export function refuseCatalogEdit(): boolean {
  const load = appState.catalogLoad;
  if (load.readOnlyFor === null) return false;
  load.editsRefused += 1;
  requestRender();
  return true;
}
