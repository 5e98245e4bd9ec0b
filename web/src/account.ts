import { errorMessageOf, hasDesktopHost } from "./invoke";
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

// Whether the profile arrived since the section last drew it; asking clears it, so
// that the grid's entrance plays once per arrival.
export function takeNewlyLoadedProfile(): boolean {
  const fresh = accountProfileState.isNewlyLoaded;
  accountProfileState.isNewlyLoaded = false;
  return fresh;
}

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

// The one rule by which an account command's rejection ends the session; the back
// end decides on the same rows (tests/fixtures/account/session_end.json). The
// service refused the token (401 or 403 to the refresh or the profile), refused the
// refresh as "invalid_grant" or for a revoked token family, or the back end holds
// no session. Anything else (no network, a time-out, a busy service, an answer that
// does not read) keeps the session: the next tick or a Retry tries again. Only these
// exact forms count: a text that merely mentions 401 somewhere (a body, a URL) does not.
export function endsSession(error: unknown): boolean {
  const text = errorMessageOf(error);
  if (text === "no_session" || text === "token_family_revoked") return true;
  if (/^(refresh|get_me) error 40[13]: /.test(text)) return true;
  return text.startsWith("refresh error 400: ") && text.includes("invalid_grant");
}

// A stored session whose expiry has passed: the back end answers it so while the
// account service cannot renew it (offline, or the service is failing).
export function sessionIsOffline(nowMs: number = Date.now()): boolean {
  const exp = authState.session?.exp;
  return authState.isAuthenticated && typeof exp === "number" && exp <= Math.floor(nowMs / 1000);
}

// ---- Profile loading -----------------------------------------------------------

export async function loadAccountProfile(): Promise<void> {
  const cached = parseStoredAccountProfile(readStorage(ACCOUNT_STORAGE_KEY));
  if (cached) setAccountProfile(cached);
  else Object.assign(accountProfileState, { isLoading: true, error: null });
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
    if (endsSession(error)) {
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
    setSignedIn(await auth.refreshSession((error) => !endsSession(error)));
  } catch (error) {
    if (endsSession(error)) setSignedOut();
    else console.warn("auth_refresh failed; the next tick tries again", errorMessageOf(error));
  } finally {
    refreshRunning = false;
    requestRender();
  }
}

// ---- Start-up -------------------------------------------------------------------------

// The start-up does not wait for the account: the catalog appears in its normal
// time whatever the service does (a stored session whose token has expired is
// renewed first, and a stalled service takes its whole time-out to fail). The
// profile shows its checking state until the session's answer comes.
export async function startAccountSession(): Promise<void> {
  if (hasDesktopHost()) {
    void settleStartupSession();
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

async function settleStartupSession(): Promise<void> {
  let session: AuthSession | null = null;
  try {
    session = await startupAnswer(auth.getSession);
  } catch {
    session = null;
  }
  // An account event that came first (a sign-in, a sign-out) has settled the state.
  if (!authState.isLoading) return;
  if (session) {
    setSignedIn(session);
    void loadAccountProfile();
  } else {
    setSignedOut();
  }
  requestRender();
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
