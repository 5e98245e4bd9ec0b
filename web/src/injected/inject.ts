// The injected script, the page's desktop host (window.__brivanta__), built as a
// script of its own that the window injects at document start into the top
// frame of the application origin only, before the page's own script runs.
// The back end fills in the markers below from the one value it holds for
// each: the token only this frame learns, the size from which a text is
// large, the name of the calls for an answer's parts, the queue of each
// command that does not run on the disk's, the writes that the window's close
// waits for, and whether links that open elsewhere go to the system's handler.

import { createInvoke } from "./calls";

declare const __CHANNEL_TOKEN__: string;
declare const __LARGE_PAYLOAD__: number;
declare const __PART_CALL__: string;
declare const __LINK_CLICK_RULE__: boolean;
declare const __CALL_QUEUES__: Record<string, string>;
declare const __WRITE_CALLS__: string[];
declare const __LARGEST_PICTURE__: number;

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

function install(): void {
  if (window.top !== window || location.protocol !== "app:" || location.host !== "localhost") return;
  const handlers = (window as unknown as { webkit?: { messageHandlers?: Record<string, MessageHandler> } }).webkit
    ?.messageHandlers;
  const handler = handlers && handlers.brivanta;
  if (!handler) return;

  const invoke = createInvoke(
    {
      post: handler.postMessage.bind(handler),
      fetch: (url, init) => fetch(url, init),
      clock: {
        now: () => performance.now(),
        yieldToPage: () =>
          new Promise((resume) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resume();
            channel.port2.postMessage(null);
          }),
      },
      baseTag: `${Date.now().toString(36)}.${Math.random().toString(36).slice(2)}.`,
    },
    {
      token: __CHANNEL_TOKEN__,
      largeText: __LARGE_PAYLOAD__,
      partCall: __PART_CALL__,
      callQueues: __CALL_QUEUES__,
      largestPicture: __LARGEST_PICTURE__,
    },
  );

  const callbacks = new Map<number, { fn: (payload: unknown) => void; once: boolean }>();
  let nextCallback = 1;
  const transformCallback = (fn: (payload: unknown) => void, once = false) => {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  };
  const unregisterCallback = (id: number) => {
    callbacks.delete(id);
  };
  const callback = (id: number, payload: unknown) => {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  };
  const convertFileSrc = (path: string, protocol = "asset") => `${protocol}://localhost/${encodeURIComponent(path)}`;

  // The back end's command table says which commands write; the page counts
  // those as writes in flight (data/writes.ts).
  const writeCommands = Object.freeze([...__WRITE_CALLS__]);
  const host = { invoke, transformCallback, unregisterCallback, convertFileSrc, writeCommands };
  Object.defineProperty(host, "__callback", { value: callback });
  Object.freeze(host);
  Object.defineProperty(window, "__brivanta__", { value: host, enumerable: true });
  Object.defineProperty(window, "__BRIVANTA_DESKTOP__", { value: true, enumerable: true });

  if (!__LINK_CLICK_RULE__) return;
  // A primary click without Alt or Meta on a link that opens a new window, or
  // any such click with Ctrl or Shift, goes to the system's default handler
  // when the link is http, https, mailto or tel.
  document.addEventListener(
    "click",
    (event) => {
      if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
      const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
      if (!link) return;
      const target = link.getAttribute("target");
      if (target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
      let url: URL;
      try {
        url = new URL(link.getAttribute("href") ?? "", document.baseURI);
      } catch {
        return;
      }
      if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
      event.preventDefault();
      invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
    },
    true,
  );
}

install();
