// The window loads the page again, with "?reloaded=1", when the page's process ended
// without a close (a crash, the system short of memory); the catalog then comes back
// from the disk. The page says so once, in the user's language, and takes the query
// off its address so that nothing repeats it.

import { translate } from "./i18n/translate";

const RELOADED_QUERY = "reloaded";

// Whether this page was loaded again after its process ended; the query is removed.
export function takeReloadedMark(): boolean {
  const params = new URLSearchParams(location.search);
  if (params.get(RELOADED_QUERY) !== "1") return false;
  params.delete(RELOADED_QUERY);
  const query = params.toString();
  history.replaceState(history.state, "", `${location.pathname}${query ? `?${query}` : ""}${location.hash}`);
  return true;
}

// A plain notice at the foot of the window until the user closes it.
export function showReloadedNotice(): void {
  const notice = document.createElement("div");
  notice.className = "catalogNotice reloadNotice";
  notice.setAttribute("role", "status");
  notice.dataset.reloadNotice = "";
  const text = document.createElement("div");
  text.className = "catalogNotice__text";
  const title = document.createElement("strong");
  title.className = "catalogNotice__title";
  title.textContent = translate("page.reloaded.title");
  const body = document.createElement("span");
  body.textContent = translate("page.reloaded.text");
  text.append(title, body);
  const close = document.createElement("button");
  close.type = "button";
  close.className = "glass-btn";
  close.textContent = translate("page.reloaded.close");
  close.addEventListener("click", () => notice.remove());
  notice.append(text, close);
  document.body.append(notice);
}
