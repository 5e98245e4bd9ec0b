import petImageUrl from "./assets/pet.svg";
import { desktopHost, hasDesktopHost } from "./invoke";

// The default picture of series and movies, emitted by the build as a file of its own.
export const DEFAULT_MEDIA_IMAGE: string = petImageUrl;

// The default picture of playlists: two rounded bars above a large rounded block.
export const DEFAULT_PLAYLIST_IMAGE =
  "data:image/svg+xml;utf8," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" fill="#9CA3AF">' +
      '<rect x="112" y="64" width="288" height="40" rx="20"/>' +
      '<rect x="72" y="128" width="368" height="44" rx="22"/>' +
      '<rect x="32" y="196" width="448" height="252" rx="36"/></svg>',
  );

export const DEFAULT_IMAGE_BY_KIND: Readonly<Record<string, string>> = {
  playlist: DEFAULT_PLAYLIST_IMAGE,
  anime: DEFAULT_MEDIA_IMAGE,
  ova: DEFAULT_MEDIA_IMAGE,
  spinoff: DEFAULT_MEDIA_IMAGE,
  movie: DEFAULT_MEDIA_IMAGE,
};

export function defaultImageForKind(kind: string): string {
  return DEFAULT_IMAGE_BY_KIND[kind] ?? DEFAULT_MEDIA_IMAGE;
}

// The page's own default pictures: a node without a picture holds one of them as its
// source, and its address ("/assets/...") is no file of the user's.
const PAGE_PICTURES: ReadonlySet<string> = new Set(Object.values(DEFAULT_IMAGE_BY_KIND));

const FINGERPRINT = /^[0-9a-f]{64}$/;

export function isFingerprint(text: string): boolean {
  return FINGERPRINT.test(text);
}

export function parseImageFingerprint(text: unknown): string | null {
  if (typeof text !== "string") return null;
  const trimmed = text.trim();
  if (!trimmed.startsWith("imgfp:")) return null;
  const rest = trimmed.slice("imgfp:".length).trim().toLowerCase();
  return isFingerprint(rest) ? rest : null;
}

export function isLocalFilePath(text: string): boolean {
  const trimmed = text.trim();
  if (trimmed === "") return false;
  if (/^(https?:|data:|blob:|asset:\/\/|app:\/\/)/i.test(trimmed)) return false;
  return (
    /^file:\/\//i.test(trimmed) ||
    /^[a-z]:[\\/]/i.test(trimmed) ||
    /^\/[a-z]:[\\/]/i.test(trimmed) ||
    /^[a-z]%3a/i.test(trimmed) ||
    /^%2f[a-z]%3a/i.test(trimmed) ||
    trimmed.startsWith("\\\\?\\") ||
    trimmed.startsWith("\\\\") ||
    trimmed.startsWith("/")
  );
}

function decodeRounds(text: string, rounds = 2): string {
  let current = text;
  for (let i = 0; i < rounds; i++) {
    let next: string;
    try {
      next = decodeURIComponent(current);
    } catch {
      break;
    }
    if (next === current) break;
    current = next;
  }
  return current;
}

export function normalizeFilePath(text: string): string {
  let path = text.trim();
  if (path === "") return "";
  if (/^file:\/\//i.test(path)) {
    try {
      const url = new URL(path);
      let filePath = decodeRounds(url.pathname);
      if (/^\/[a-z]:/i.test(filePath)) filePath = filePath.slice(1);
      path = url.hostname ? `//${decodeRounds(url.hostname)}${filePath}` : filePath;
    } catch {
      path = path.replace(/^file:\/\//i, "");
    }
  }
  path = decodeRounds(path);
  if (/^\/[a-z]:[\\/]/i.test(path)) path = path.slice(1);
  if (path.startsWith("\\\\?\\")) path = path.slice(4);
  return path.replace(/\\/g, "/");
}

const candidateCache = new Map<string, string[]>();
const firstCandidateCache = new Map<string, string | null>();

export function clearImageUrlCaches(): void {
  candidateCache.clear();
  firstCandidateCache.clear();
}

export function localFileUrlCandidates(path: string): string[] {
  const normalized = normalizeFilePath(path);
  if (normalized === "") return [];
  const cached = candidateCache.get(normalized);
  if (cached) return cached;
  const candidates: string[] = [];
  const host = desktopHost();
  if (hasDesktopHost() && host) {
    const forms = [normalized];
    if (/^[a-z]:\//i.test(normalized)) forms.push(normalized.replace(/\//g, "\\"));
    for (const form of forms) {
      try {
        const url = host.convertFileSrc(form, "asset").trim();
        if (url !== "" && !candidates.includes(url)) candidates.push(url);
      } catch {
        // A path the desktop host cannot convert is simply not a candidate.
      }
    }
  } else {
    if (/^[a-z]:\//i.test(normalized)) candidates.push(`file:///${encodeURI(normalized)}`);
    else if (normalized.startsWith("/")) candidates.push(`file://${encodeURI(normalized)}`);
    if (!candidates.includes(normalized)) candidates.push(normalized);
  }
  candidateCache.set(normalized, candidates);
  return candidates;
}

function firstCandidate(path: string): string | null {
  const normalized = normalizeFilePath(path);
  if (firstCandidateCache.has(normalized)) return firstCandidateCache.get(normalized) ?? null;
  const first = localFileUrlCandidates(normalized)[0] ?? null;
  firstCandidateCache.set(normalized, first);
  return first;
}

export interface ResolvedImage {
  src: string;
  filePath: string;
  fingerprint: string | null;
}

// Turns an image source text into the URL the page shows, with the local path when there is one.
export function resolveImageSource(
  source: string | null | undefined,
  fallback: string,
  index: Readonly<Record<string, string>>,
): ResolvedImage {
  const text = typeof source === "string" ? source : "";
  if (PAGE_PICTURES.has(text.trim())) return { src: text.trim(), filePath: "", fingerprint: null };
  const fingerprint = parseImageFingerprint(text);
  if (fingerprint === null) {
    if (isLocalFilePath(text)) {
      const filePath = normalizeFilePath(text);
      return { src: firstCandidate(filePath) ?? (text.trim() || fallback), filePath, fingerprint: null };
    }
    return { src: text.trim() !== "" ? text : fallback, filePath: "", fingerprint: null };
  }
  const stored = index[fingerprint];
  if (stored) return { src: firstCandidate(stored) ?? fallback, filePath: stored, fingerprint };
  return { src: fallback, filePath: "", fingerprint };
}

// Gives every picture under the root its fallbacks: first the other local URLs of its
// file, then the default picture of its kind. A picture whose source the page
// changes later (a card given a new picture) starts over with a clean slate.
export function bindImageFallbacks(root: ParentNode): void {
  for (const img of root.querySelectorAll<HTMLImageElement>("img[data-fallback-src]:not([data-fallback-bound])")) {
    if (img.dataset.fallbackBound === "1") continue;
    img.dataset.fallbackBound = "1";
    img.addEventListener("error", () => onImageError(img));
    img.addEventListener("load", () => forgetStaleFallback(img));
  }
}

// The source the fallback handling itself gave the picture, or none.
function fallbackOwnsSource(img: HTMLImageElement): boolean {
  const set = img.dataset.fallbackSet;
  return set === undefined || set === img.getAttribute("src");
}

function forgetStaleFallback(img: HTMLImageElement): void {
  if (fallbackOwnsSource(img)) return;
  delete img.dataset.fallbackSet;
  delete img.dataset.fallbackApplied;
  delete img.dataset.triedSrcs;
  const isDefault = img.getAttribute("src") === img.dataset.fallbackSrc;
  img.dataset.defaultImage = isDefault ? "1" : "0";
  img.classList.toggle("is-default", isDefault);
}

function switchSource(img: HTMLImageElement, src: string): void {
  img.dataset.fallbackSet = src;
  img.src = src;
}

function onImageError(img: HTMLImageElement): void {
  forgetStaleFallback(img);
  const path = img.dataset.imagePath ?? "";
  if (path !== "") {
    const tried = new Set((img.dataset.triedSrcs ?? "").split("\n").filter(Boolean));
    tried.add(img.getAttribute("src") ?? "");
    const next = localFileUrlCandidates(path).find((candidate) => !tried.has(candidate));
    if (next) {
      tried.add(next);
      img.dataset.triedSrcs = [...tried].join("\n");
      switchSource(img, next);
      return;
    }
    img.dataset.triedSrcs = [...tried].join("\n");
  }
  if (img.dataset.fallbackApplied === "1") return;
  img.dataset.fallbackApplied = "1";
  img.dataset.defaultImage = "1";
  img.classList.add("is-default");
  switchSource(img, img.dataset.fallbackSrc ?? DEFAULT_MEDIA_IMAGE);
}
