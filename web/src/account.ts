import { errorMessageOf, hasDesktopBridge } from "./bridge";
import * as auth from "./data/auth";
import { listenToEvent } from "./data/shell";
import { startupAnswer } from "./data/startup";
import type { AuthSession, UserProfile } from "./data/auth";
import { requestRender } from "./render";
import { readStorage, removeStorage, writeStorage } from "./webStorage";

export type { AuthSession, UserProfile } from "./data/auth";

// The page's side of the optional account: whether a session is held, the account
// profile (with a web-storage copy so that it shows at once on the next start),
// the four account events, the refresh tick, sign-in, cancel and sign-out. The
// back end does the account work; this module only asks and reacts.

export interface AuthUiState {
  isAuthenticated: boolean;
  session: AuthSession | null;
  isLoading: boolean;
  loginError: string | null;
  isWaitingForBrowser: boolean;
}

export interface AccountProfileState {
  data: UserProfile | null;
  isLoading: boolean;
  error: string | null;
  avatarLocalDataUrl: string | null;
  isNewlyLoaded: boolean;
  loginSuccessAnimating: boolean;
}

export const authState: AuthUiState = {
  isAuthenticated: false,
  session: null,
  isLoading: true,
  loginError: null,
  isWaitingForBrowser: false,
};

export const accountProfileState: AccountProfileState = initialProfileState();

function initialProfileState(): AccountProfileState {
  return {
    data: null,
    isLoading: false,
    error: null,
    avatarLocalDataUrl: null,
    isNewlyLoaded: false,
    loginSuccessAnimating: false,
  };
}

export const ACCOUNT_STORAGE_KEY = "brivanta_account_v1";
export const SESSION_REFRESH_INTERVAL_MS = 60_000;
export const SESSION_REFRESH_MARGIN_SECONDS = 300;
export const LOGIN_SUCCESS_ANIMATION_MS = 1450;
export const LOGOUT_EXIT_ANIMATION_MS = 560;

export function setSignedIn(session: AuthSession): void {
  Object.assign(authState, {
    session,
    isAuthenticated: true,
    isLoading: false,
    loginError: null,
    isWaitingForBrowser: false,
  });
}

export function setSignedOut(): void {
  Object.assign(authState, { session: null, isAuthenticated: false, isLoading: false, isWaitingForBrowser: false });
}

export function setAccountProfile(profile: UserProfile): void {
  Object.assign(accountProfileState, { data: profile, isLoading: false, error: null, isNewlyLoaded: true });
}

export function clearAccountProfile(): void {
  Object.assign(accountProfileState, initialProfileState());
}

export function sessionExpiresSoon(nowMs: number = Date.now()): boolean {
  const exp = authState.session?.exp;
  if (!authState.isAuthenticated || typeof exp !== "number") return false;
  return exp - Math.floor(nowMs / 1000) < SESSION_REFRESH_MARGIN_SECONDS;
}

// ---- The web-storage copy of the profile --------------------------------------

const isText = (value: unknown): value is string => typeof value === "string";
const isTextOrNull = (value: unknown): value is string | null => value === null || typeof value === "string";

// A stored profile is taken only whole and well-typed; anything else reads as none.
export function parseStoredAccountProfile(text: string | null): UserProfile | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (!isText(record.email) || !isText(record.tier)) return null;
  const optional = (key: string): string | null => (isTextOrNull(record[key]) ? (record[key] as string | null) : null);
  return {
    email: record.email,
    name: optional("name"),
    username: optional("username"),
    app_name: optional("app_name"),
    avatar_url: optional("avatar_url"),
    tier: record.tier,
  };
}

function forgetStoredProfile(): void {
  removeStorage(ACCOUNT_STORAGE_KEY);
}

// ---- Errors ------------------------------------------------------------------

// The profile request says the session is gone only in these exact forms; a
// text that merely mentions 401 somewhere (a body, a URL) is not one of them.
export function isUnauthorisedProfileError(error: unknown): boolean {
  const text = errorMessageOf(error);
  return text === "no_session" || text.startsWith("get_me error 401: ");
}

// A refresh that fails this way means the session is over; any other failure
// (no network, a busy service) keeps the session and the next tick tries again.
export function refreshEndsSession(error: unknown): boolean {
  const text = errorMessageOf(error);
  return text === "no_session" || text === "token_family_revoked" || text.startsWith("refresh error 401: ");
}

// ---- Profile loading -----------------------------------------------------------

export async function loadAccountProfile(): Promise<void> {
  const cached = parseStoredAccountProfile(readStorage(ACCOUNT_STORAGE_KEY));
  if (cached) setAccountProfile(cached);
  else accountProfileState.isLoading = true;
  requestRender();
  try {
    const profile = await auth.getMe();
    // A sign-out that arrived while the request ran wins over its answer.
    if (!authState.isAuthenticated) return;
    // The shown copy already played the entering animation; a fresh answer only updates it.
    const entering = accountProfileState.isNewlyLoaded;
    setAccountProfile(profile);
    if (cached) accountProfileState.isNewlyLoaded = entering;
    writeStorage(ACCOUNT_STORAGE_KEY, JSON.stringify(profile));
    const url = typeof profile.avatar_url === "string" ? profile.avatar_url.trim() : "";
    if (url !== "") {
      auth.downloadAvatar(url).then(
        (dataUrl) => {
          if (accountProfileState.data !== profile || !isImageDataUrl(dataUrl)) return;
          accountProfileState.avatarLocalDataUrl = dataUrl;
          requestRender();
        },
        () => {},
      );
    }
  } catch (error) {
    if (isUnauthorisedProfileError(error)) {
      setSignedOut();
      clearAccountProfile();
      forgetStoredProfile();
    } else if (!cached) {
      accountProfileState.isLoading = false;
      accountProfileState.error = "profile_load_error";
    }
  } finally {
    requestRender();
  }
}

// Only a picture the back end downloaded is shown: the page never loads a remote address.
export function isImageDataUrl(text: unknown): text is string {
  return typeof text === "string" && /^data:image\/[a-z0-9.+-]+;base64,/i.test(text);
}

// ---- Events ----------------------------------------------------------------------

let successTimer: ReturnType<typeof setTimeout> | null = null;

function onSessionReady(payload: unknown): void {
  // Only a sign-in this page started may sign it in; a late answer of an earlier
  // attempt (cancelled, timed out) is ignored.
  if (!authState.isWaitingForBrowser) return;
  setSignedIn((payload ?? {}) as AuthSession);
  accountProfileState.loginSuccessAnimating = true;
  if (successTimer !== null) clearTimeout(successTimer);
  successTimer = setTimeout(() => {
    successTimer = null;
    accountProfileState.loginSuccessAnimating = false;
    if (authState.isAuthenticated) void loadAccountProfile();
    else requestRender();
  }, LOGIN_SUCCESS_ANIMATION_MS);
}

function onLoginError(payload: unknown): void {
  authState.isWaitingForBrowser = false;
  authState.loginError = payload === "login_timeout" ? "auth.loginTimeout" : "auth.loginError";
  authState.isLoading = false;
}

function onSessionEnded(): void {
  setSignedOut();
  clearAccountProfile();
  forgetStoredProfile();
}

export const ACCOUNT_EVENTS: Readonly<Record<string, (payload: unknown) => void>> = {
  "auth://session-ready": onSessionReady,
  "auth://login-error": onLoginError,
  "auth://session-cleared": onSessionEnded,
  "auth://session-expired": onSessionEnded,
};

// ---- Refresh tick ------------------------------------------------------------------

let refreshTimer: ReturnType<typeof setInterval> | null = null;
let refreshRunning = false;

export async function refreshTick(nowMs: number = Date.now()): Promise<void> {
  if (refreshRunning || !sessionExpiresSoon(nowMs)) return;
  refreshRunning = true;
  try {
    // A failure that keeps the session is retried at the next tick without a report
    // each minute; one that ends the session is reported.
    setSignedIn(await auth.refreshSession((error) => !refreshEndsSession(error)));
  } catch (error) {
    if (refreshEndsSession(error)) setSignedOut();
    else console.warn("auth_refresh failed; the next tick tries again", errorMessageOf(error));
  } finally {
    refreshRunning = false;
    requestRender();
  }
}

// ---- Start-up -------------------------------------------------------------------------

export async function startAccountSession(): Promise<void> {
  if (hasDesktopBridge()) {
    let session: AuthSession | null = null;
    try {
      session = await startupAnswer(auth.getSession);
    } catch {
      session = null;
    }
    if (session) {
      setSignedIn(session);
      void loadAccountProfile();
    } else {
      setSignedOut();
    }
    for (const [event, handler] of Object.entries(ACCOUNT_EVENTS)) {
      listenToEvent(event, (payload) => {
        handler(payload);
        requestRender();
      }).catch((error) => console.error(`listen ${event} failed`, error));
    }
  } else {
    setSignedOut();
  }
  if (refreshTimer === null) refreshTimer = setInterval(() => void refreshTick(), SESSION_REFRESH_INTERVAL_MS);
}

// ---- Sign-in, cancel, sign-out -------------------------------------------------------

export async function startLogin(provider: string): Promise<void> {
  if (provider === "") return;
  authState.isWaitingForBrowser = true;
  authState.loginError = null;
  requestRender();
  try {
    await auth.initiateLogin(provider);
  } catch {
    authState.isWaitingForBrowser = false;
    requestRender();
  }
}

export function cancelLogin(): void {
  authState.isWaitingForBrowser = false;
  requestRender();
  auth.cancelLogin().catch(() => {});
}

export function signOut(root: ParentNode = document): void {
  const grid = root.querySelector(".profile-bento");
  const call = () => auth.logout().catch((error) => console.error("auth_logout failed", error));
  if (grid) {
    grid.classList.add("profile-bento--exiting");
    setTimeout(call, LOGOUT_EXIT_ANIMATION_MS);
  } else {
    void call();
  }
}
