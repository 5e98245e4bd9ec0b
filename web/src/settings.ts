import { hasDesktopBridge, invokeCommand } from "./bridge";
import { detectBrowserLanguage, normalizeLanguage, setActiveLanguage, type Language } from "./i18n/translate";
import { localFileUrlCandidates } from "./images";

// The page's side of the user's preferences, as far as the shell needs them now:
// the language, the colour scheme, the glass effects and the background.

export interface SettingsUiState {
  language: Language;
  colorScheme: string;
  glassEffectsEnabled: boolean;
  backgroundStyle: "gradient" | "image";
  backgroundImagePath: string;
  backgroundImageSrc: string;
  isLanguageMenuOpen: boolean;
}

export const settingsState: SettingsUiState = {
  language: "en_us",
  colorScheme: "oceanic",
  glassEffectsEnabled: true,
  backgroundStyle: "gradient",
  backgroundImagePath: "",
  backgroundImageSrc: "",
  isLanguageMenuOpen: false,
};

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
    const value = variables && Object.prototype.hasOwnProperty.call(variables, name) ? String(variables[name]) : fallback;
    root.setProperty(name, value);
  }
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
  if (!hasDesktopBridge()) {
    applyColorScheme(null);
    return;
  }
  try {
    const scheme = await invokeCommand<{ id?: unknown; variables?: Record<string, unknown> }>("load_color_scheme");
    settingsState.colorScheme = normalizeSchemeId(scheme?.id) ?? "oceanic";
    applyColorScheme(scheme?.variables ?? null);
  } catch {
    applyColorScheme(null);
  }
}

let resizeBound = false;

export async function loadSettings(): Promise<void> {
  let language = detectBrowserLanguage();
  if (hasDesktopBridge()) {
    try {
      const prefs = await invokeCommand<Record<string, unknown>>("load_preferences");
      language = normalizeLanguage(prefs?.language) ?? language;
      if (typeof prefs?.glassEffectsEnabled === "boolean") settingsState.glassEffectsEnabled = prefs.glassEffectsEnabled;
      settingsState.backgroundStyle = String(prefs?.backgroundStyle ?? "").trim().toLowerCase() === "image" ? "image" : "gradient";
      settingsState.backgroundImagePath = typeof prefs?.backgroundImagePath === "string" ? prefs.backgroundImagePath.trim() : "";
      settingsState.backgroundImageSrc =
        settingsState.backgroundImagePath === "" ? "" : (localFileUrlCandidates(settingsState.backgroundImagePath)[0] ?? "");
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

export function savePreferencesPatch(patch: Record<string, unknown>): void {
  if (!hasDesktopBridge()) return;
  invokeCommand("save_preferences", { input: patch }).catch(() => {
    // Reported by the invoker; the page keeps what the user chose.
  });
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
