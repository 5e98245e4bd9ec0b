import { hasDesktopHost } from "../invoke";
import { openUrlInBrowser } from "../data/shell";

// The address a card's source text opens, or null when it must open nothing: only
// http and https leave the application; a text without a scheme is taken as https.
export function externalUrlOf(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  let parsed: URL | null = null;
  try {
    parsed = new URL(trimmed);
  } catch {
    parsed = null;
  }
  if (parsed) return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.href : null;
  try {
    return new URL(`https://${trimmed}`).href;
  } catch {
    return null;
  }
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
