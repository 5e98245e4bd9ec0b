import { hasDesktopHost } from "../invoke";
import {
  loadColorScheme,
  loadPreferences,
  savePreferences,
  type BackgroundStyle,
  type PreferencesFile,
  type PreferencesPatch,
} from "../data/preferences";
import { startupAnswer } from "../data/startup";
import { detectBrowserLanguage, normalizeLanguage, setActiveLanguage, type Language } from "../i18n/translate";
import { localFileUrlCandidates } from "../images";
import { clampReminderFrequency } from "../reminders/state";
import { showCardGlows } from "../views/cardGlows";

// The page's side of the user's preferences: loading them at start, applying the
// colour scheme, the glass effects and the background, and sending each change.

export interface SettingsUiState {
  language: Language;
  colorScheme: string;
  notificationsEnabled: true;
  notificationFrequencyPerDay: 1 | 2 | 3 | 4;
  systemNotificationsEnabled: boolean;
  glassEffectsEnabled: boolean;
  backgroundStyle: BackgroundStyle;
  backgroundImagePath: string;
  backgroundImageSrc: string;
  isLanguageMenuOpen: boolean;
  isFrequencyMenuOpen: boolean;
}

export const settingsState: SettingsUiState = {
  language: "en_us",
  colorScheme: "oceanic",
  notificationsEnabled: true,
  notificationFrequencyPerDay: 2,
  systemNotificationsEnabled: true,
  glassEffectsEnabled: true,
  backgroundStyle: "gradient",
  backgroundImagePath: "",
  backgroundImageSrc: "",
  isLanguageMenuOpen: false,
  isFrequencyMenuOpen: false,
};

export function normalizeBackgroundStyle(value: unknown): BackgroundStyle {
  return String(value ?? "")
    .trim()
    .toLowerCase() === "image"
    ? "image"
    : "gradient";
}

export function wallpaperSrcOf(path: string): string {
  return path === "" ? "" : (localFileUrlCandidates(path)[0] ?? "");
}

// Takes the stored preferences into the state; the language is returned for the caller to apply.
export function adoptPreferences(prefs: PreferencesFile | null | undefined, fallbackLanguage: Language): Language {
  const state = settingsState;
  state.notificationsEnabled = true;
  state.notificationFrequencyPerDay = clampReminderFrequency(prefs?.notificationFrequencyPerDay);
  state.systemNotificationsEnabled =
    typeof prefs?.systemNotificationsEnabled === "boolean"
      ? prefs.systemNotificationsEnabled
      : typeof prefs?.notificationsEnabled === "boolean"
        ? prefs.notificationsEnabled
        : true;
  state.glassEffectsEnabled = typeof prefs?.glassEffectsEnabled === "boolean" ? prefs.glassEffectsEnabled : true;
  state.backgroundStyle = normalizeBackgroundStyle(prefs?.backgroundStyle);
  state.backgroundImagePath = typeof prefs?.backgroundImagePath === "string" ? prefs.backgroundImagePath.trim() : "";
  state.backgroundImageSrc = wallpaperSrcOf(state.backgroundImagePath);
  return normalizeLanguage(prefs?.language) ?? fallbackLanguage;
}

export const THEME_VARIABLES: readonly (readonly [string, string])[] = [
  ["--bv-bg", "#070a12"],
  ["--bv-surface", "rgba(12, 15, 20, 0.86)"],
  ["--bv-glass", "rgba(255, 255, 255, 0.04)"],
  ["--bv-primary", "56 189 248"],
  ["--bv-primary-deep", "2 132 199"],
  ["--bv-accent", "168 85 247"],
];

export function normalizeSchemeId(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const id = value.trim().toLowerCase();
  return id !== "" && /^[a-z0-9_-]+$/.test(id) ? id : null;
}

export function applyColorScheme(variables: Record<string, unknown> | null | undefined): void {
  const root = document.documentElement.style;
  for (const [name, fallback] of THEME_VARIABLES) {
    const value =
      variables && Object.prototype.hasOwnProperty.call(variables, name) ? String(variables[name]) : fallback;
    root.setProperty(name, value);
  }
  showCardGlows(root.getPropertyValue("--bv-primary"));
}

export function applyGlassEffects(): void {
  document.documentElement.classList.toggle("no-glass-effects", !settingsState.glassEffectsEnabled);
}

export function applyBackground(): void {
  const root = document.documentElement;
  const w = Math.max(window.innerWidth, 1);
  const h = Math.max(window.innerHeight, 1);
  const r = Math.max(window.devicePixelRatio || 1, 1);
  root.classList.toggle("has-wallpaper-performance", w * h * r * r >= 1_100_000);
  root.classList.toggle("has-image-render-performance", w * h >= 1_100_000);
  applyGlassEffects();
  const src = settingsState.backgroundImageSrc.trim();
  if (settingsState.backgroundStyle === "image" && src !== "") {
    root.classList.add("has-custom-wallpaper");
    root.style.setProperty("--bv-wallpaper-image", `url("${src.replace(/"/g, '\\"')}")`);
  } else {
    root.classList.remove("has-custom-wallpaper");
    root.style.removeProperty("--bv-wallpaper-image");
  }
}

async function loadAndApplyColorScheme(): Promise<void> {
  settingsState.colorScheme = "oceanic";
  if (!hasDesktopHost()) {
    applyColorScheme(null);
    return;
  }
  try {
    const scheme = await startupAnswer(loadColorScheme);
    settingsState.colorScheme = normalizeSchemeId(scheme?.id) ?? "oceanic";
    applyColorScheme(scheme?.variables ?? null);
  } catch {
    applyColorScheme(null);
  }
}

let resizeBound = false;

export async function loadSettings(): Promise<void> {
  let language = detectBrowserLanguage();
  if (hasDesktopHost()) {
    try {
      language = adoptPreferences(await startupAnswer(loadPreferences), language);
    } catch {
      // The failed call has been reported; the start values stay.
    }
  }
  settingsState.language = language;
  setActiveLanguage(language);
  await loadAndApplyColorScheme();
  if (!resizeBound) {
    resizeBound = true;
    window.addEventListener("resize", applyBackground, { passive: true });
  }
  applyBackground();
}

export function savePreferencesPatch(patch: PreferencesPatch): void {
  if (!hasDesktopHost()) return;
  savePreferences(patch).catch(() => {
    // Reported by the invoker; the page keeps what the user chose.
  });
}

// Chooses the default gradient or the wallpaper; any other value is ignored.
export function setBackgroundStyle(style: string): boolean {
  if (style !== "gradient" && style !== "image") return false;
  settingsState.backgroundStyle = style;
  applyBackground();
  sendBackground();
  return true;
}

// Makes a stored wallpaper file the background.
export function useWallpaper(absolutePath: string, imageSrc: string): void {
  settingsState.backgroundImagePath = absolutePath;
  settingsState.backgroundImageSrc = imageSrc;
  settingsState.backgroundStyle = "image";
  applyBackground();
}

// Back to the default gradient without a wallpaper.
export function clearWallpaper(): void {
  settingsState.backgroundImagePath = "";
  settingsState.backgroundImageSrc = "";
  settingsState.backgroundStyle = "gradient";
  applyBackground();
}

export function sendBackground(): void {
  savePreferencesPatch({
    backgroundStyle: settingsState.backgroundStyle,
    backgroundImagePath: settingsState.backgroundImagePath,
  });
}

export function setSystemNotifications(enabled: boolean): void {
  settingsState.systemNotificationsEnabled = enabled;
  savePreferencesPatch({ systemNotificationsEnabled: enabled });
}

// A reminders-per-day option: a number limited to 1..4; anything else does nothing.
export function setReminderFrequency(value: unknown): boolean {
  const number = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  if (typeof number !== "number" || !Number.isFinite(number)) return false;
  const frequency = clampReminderFrequency(number);
  settingsState.isFrequencyMenuOpen = false;
  settingsState.notificationFrequencyPerDay = frequency;
  savePreferencesPatch({ notificationFrequencyPerDay: frequency });
  return true;
}

export function chooseLanguage(code: string): boolean {
  const language = normalizeLanguage(code);
  if (!language) return false;
  settingsState.language = language;
  settingsState.isLanguageMenuOpen = false;
  setActiveLanguage(language);
  savePreferencesPatch({ language });
  return true;
}

export function setGlassEffects(enabled: boolean): void {
  settingsState.glassEffectsEnabled = enabled;
  applyGlassEffects();
  savePreferencesPatch({ glassEffectsEnabled: enabled });
}
