import { desktopBridge, hasDesktopBridge, invokeCommand } from "./bridge";
import { requestRender } from "./render";

// The start-up side of the account: the session check, the four account events and
// the session refresh timer. The sign-in screens build on this state later.

export interface AuthSession {
  email?: string;
  tier?: string;
  exp?: number;
  device_id?: string;
}

export interface AuthUiState {
  isAuthenticated: boolean;
  session: AuthSession | null;
  isLoading: boolean;
  loginError: string | null;
  isWaitingForBrowser: boolean;
}

export const authState: AuthUiState = {
  isAuthenticated: false,
  session: null,
  isLoading: true,
  loginError: null,
  isWaitingForBrowser: false,
};

export const SESSION_REFRESH_INTERVAL_MS = 60_000;
export const SESSION_REFRESH_MARGIN_SECONDS = 300;

export function setSignedIn(session: AuthSession): void {
  Object.assign(authState, { session, isAuthenticated: true, isLoading: false, loginError: null, isWaitingForBrowser: false });
}

export function setSignedOut(): void {
  Object.assign(authState, { session: null, isAuthenticated: false, isLoading: false, isWaitingForBrowser: false });
}

export function sessionExpiresSoon(nowMs: number = Date.now()): boolean {
  const exp = authState.session?.exp;
  if (!authState.isAuthenticated || typeof exp !== "number") return false;
  return exp - Math.floor(nowMs / 1000) < SESSION_REFRESH_MARGIN_SECONDS;
}

// Subscribes to a back-end event through the bridge's event facility.
export async function listenToEvent(event: string, handler: (payload: unknown) => void): Promise<number | null> {
  const bridge = desktopBridge();
  if (!bridge) return null;
  const callback = bridge.transformCallback((message) => {
    handler((message as { payload?: unknown } | null)?.payload);
  });
  return (await bridge.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: callback })) as number;
}

const ACCOUNT_EVENTS: Record<string, (payload: unknown) => void> = {
  "auth://session-ready": (payload) => setSignedIn((payload ?? {}) as AuthSession),
  "auth://login-error": (payload) => {
    authState.isWaitingForBrowser = false;
    authState.loginError = payload === "login_timeout" ? "auth.loginTimeout" : "auth.loginError";
    authState.isLoading = false;
  },
  "auth://session-cleared": () => setSignedOut(),
  "auth://session-expired": () => setSignedOut(),
};

let refreshTimer: ReturnType<typeof setInterval> | null = null;

export async function startAccountSession(): Promise<void> {
  if (hasDesktopBridge()) {
    try {
      const session = await invokeCommand<AuthSession | null>("auth_get_session", {}, { suppressErrorReport: true });
      if (session) setSignedIn(session);
      else setSignedOut();
    } catch {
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
  if (refreshTimer === null) {
    refreshTimer = setInterval(() => {
      if (!sessionExpiresSoon()) return;
      invokeCommand<AuthSession>("auth_refresh")
        .then((session) => setSignedIn(session))
        .catch(() => setSignedOut())
        .finally(requestRender);
    }, SESSION_REFRESH_INTERVAL_MS);
  }
}
