// The window loads the page again, with "?reloaded=1", when the page's process ended
// without a close (a crash, the system short of memory); the catalog then comes back
// from the disk. The first page after a close that had to end the page's process (it
// made no progress) is loaded with "?ended=1": the last changes may be missing. The
// page says so once, in the user's language, and takes the query off its address so
// that nothing repeats it.

import { translate, type TextKey } from "./i18n/translate";

export type StartMark = "reloaded" | "ended";

const MARKS: readonly StartMark[] = ["reloaded", "ended"];

const NOTICE_TEXTS: Record<StartMark, { title: TextKey; text: TextKey }> = {
  reloaded: { title: "page.reloaded.title", text: "page.reloaded.text" },
  ended: { title: "page.ended.title", text: "page.ended.text" },
};

// What this page was loaded after, if anything; the query is removed.
export function takeStartMark(): StartMark | null {
  const params = new URLSearchParams(location.search);
  const mark = MARKS.find((name) => params.get(name) === "1") ?? null;
  if (mark === null) return null;
  for (const name of MARKS) params.delete(name);
  const query = params.toString();
  history.replaceState(history.state, "", `${location.pathname}${query ? `?${query}` : ""}${location.hash}`);
  return mark;
}

// A plain notice at the foot of the window until the user closes it.
export function showStartNotice(mark: StartMark): void {
  const notice = document.createElement("div");
  notice.className = "catalogNotice reloadNotice";
  notice.setAttribute("role", "status");
  notice.dataset.reloadNotice = mark;
  const text = document.createElement("div");
  text.className = "catalogNotice__text";
  const title = document.createElement("strong");
  title.className = "catalogNotice__title";
  title.textContent = translate(NOTICE_TEXTS[mark].title);
  const body = document.createElement("span");
  body.textContent = translate(NOTICE_TEXTS[mark].text);
  text.append(title, body);
  const close = document.createElement("button");
  close.type = "button";
  close.className = "glass-btn";
  close.textContent = translate("page.reloaded.close");
  close.addEventListener("click", () => notice.remove());
  notice.append(text, close);
  document.body.append(notice);
}
