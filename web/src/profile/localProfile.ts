import { readStorage, writeStorage } from "../webStorage";

// The profile kept only on this computer: display name, bio, avatar picture and
// colour, featured items and friends. It is read from web storage once and kept
// in memory; every change is written back before the page redraws.

export interface Friend {
  id: string;
  name: string;
  color: string;
}

export interface LocalProfile {
  displayName: string;
  username: string;
  bio: string;
  avatarHue: number;
  avatarDataUrl: string | null;
  pinnedIds: string[];
  friends: Friend[];
}

export const PROFILE_STORAGE_KEY = "brivanta_profile_v1";
export const DEFAULT_AVATAR_HUE = 210;
export const PROFILE_TEXT_MAX = 60;

export function defaultLocalProfile(): LocalProfile {
  return {
    displayName: "",
    username: "",
    bio: "",
    avatarHue: DEFAULT_AVATAR_HUE,
    avatarDataUrl: null,
    pinnedIds: [],
    friends: [],
  };
}

// Takes each stored key only when it has the right type; anything else leaves
// that field at its default.
export function parseLocalProfile(text: string | null): LocalProfile {
  const profile = defaultLocalProfile();
  if (text === null) return profile;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return profile;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return profile;
  const stored = value as Record<string, unknown>;
  for (const key of ["displayName", "username", "bio"] as const) {
    if (typeof stored[key] === "string") profile[key] = stored[key];
  }
  if (typeof stored.avatarHue === "number" && Number.isFinite(stored.avatarHue)) profile.avatarHue = stored.avatarHue;
  if (stored.avatarDataUrl === null || typeof stored.avatarDataUrl === "string")
    profile.avatarDataUrl = stored.avatarDataUrl;
  if (Array.isArray(stored.pinnedIds))
    profile.pinnedIds = stored.pinnedIds.filter((id): id is string => typeof id === "string");
  if (Array.isArray(stored.friends)) {
    profile.friends = stored.friends.flatMap((entry): Friend[] => {
      if (typeof entry !== "object" || entry === null) return [];
      const { id, name, color } = entry as Record<string, unknown>;
      if (typeof id !== "string" || typeof name !== "string") return [];
      return [{ id, name, color: typeof color === "string" ? color : String(color ?? "") }];
    });
  }
  return profile;
}

let cached: LocalProfile | null = null;

export function localProfile(): LocalProfile {
  cached ??= parseLocalProfile(readStorage(PROFILE_STORAGE_KEY));
  return cached;
}

// Writes the seven stored fields; answers whether they were kept.
export function saveLocalProfile(): boolean {
  const p = localProfile();
  const stored: LocalProfile = {
    displayName: p.displayName,
    username: p.username,
    bio: p.bio,
    avatarHue: p.avatarHue,
    avatarDataUrl: p.avatarDataUrl,
    pinnedIds: p.pinnedIds,
    friends: p.friends,
  };
  return writeStorage(PROFILE_STORAGE_KEY, JSON.stringify(stored));
}

// For tests and for a storage that changed under the page.
export function forgetLocalProfileCache(): void {
  cached = null;
}

// A friend's colour: the stored hue text read as a whole number; none or 0 gives the default.
export function friendHue(color: string): number {
  const value = Number.parseInt(color, 10);
  return Number.isFinite(value) && value !== 0 ? value : DEFAULT_AVATAR_HUE;
}
