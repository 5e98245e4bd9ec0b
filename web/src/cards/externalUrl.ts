import { hasDesktopHost } from "../invoke";
import { openUrlInBrowser } from "../data/shell";

// A text that starts as an address with a scheme does ("https:", "mailto:").
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

// A character outside RFC 3986's unreserved and reserved ones
// and "%": the desktop opener refuses it (a browser and the opener's own check
// could read a backslash or a "|" differently).
const OUTSIDE_ADDRESS = /[^A-Za-z0-9\-._~:/?#[\]@!$&'()*+,;=%]/g;

function asAddress(url: URL): string | null {
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  // The URL reader keeps "{", "}", "`" and '"' in a host; escaped they would be
  // decoded there again.
  if (url.host.search(OUTSIDE_ADDRESS) !== -1) return null;
  return url.href.replace(OUTSIDE_ADDRESS, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")}`);
}

// The address a card's source text opens, or null when it must open nothing: only
// http and https leave the application; a text without a scheme is taken as https.
// A text with a scheme that the URL reader refuses ("https://999.1.1.1/") opens
// nothing: with "https://" in front it would name host "https".
export function externalUrlOf(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  let parsed: URL | null = null;
  try {
    parsed = new URL(trimmed);
  } catch {
    parsed = null;
  }
  if (parsed) return asAddress(parsed);
  if (SCHEME.test(trimmed)) return null;
  try {
    return asAddress(new URL(`https://${trimmed}`));
  } catch {
    return null;
  }
}

// Whether a source text that is there opens nothing, which the page says beside its
// View button.
export function isRefusedSource(text: string): boolean {
  return text.trim() !== "" && externalUrlOf(text) === null;
}

// Opens a card's source in the system browser; when the desktop opener fails, and
// outside the application, a new browser window opens it instead.
export async function openExternalUrl(text: string): Promise<void> {
  const url = externalUrlOf(text);
  if (url === null) return;
  if (hasDesktopHost()) {
    try {
      await openUrlInBrowser(url);
      return;
    } catch (error) {
      console.warn("opening the address through the desktop failed", error);
    }
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
