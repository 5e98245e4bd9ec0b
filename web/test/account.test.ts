// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { removeFakeHost } from "./fixtures";

// The account state against a recording fake of the desktop host: every command
// call is recorded, and each answer is a promise the test settles when it wants.

type Pending = {
  name: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
};

function installFakeHost() {
  const calls: Pending[] = [];
  const listeners = new Map<string, (message: unknown) => void>();
  const callbacks = new Map<number, (message: unknown) => void>();
  let nextCallback = 1;
  Object.assign(window, {
    __BRIVANTA_DESKTOP__: true,
    __brivanta__: {
      invoke: (name: string, args: Record<string, unknown> = {}) => {
        if (name === "plugin:event|listen") {
          listeners.set(args.event as string, callbacks.get(args.handler as number)!);
          return Promise.resolve(1);
        }
        return new Promise((resolve, reject) => calls.push({ name, args, resolve, reject }));
      },
      transformCallback: (fn: (message: unknown) => void) => {
        callbacks.set(nextCallback, fn);
        return nextCallback++;
      },
      unregisterCallback: () => {},
      convertFileSrc: (path: string) => path,
    },
  });
  const take = (name: string): Pending => {
    const at = calls.findIndex((call) => call.name === name);
    if (at < 0) throw new Error(`no pending ${name}; calls: ${calls.map((c) => c.name).join(", ")}`);
    return calls.splice(at, 1)[0]!;
  };
  return {
    calls,
    take,
    names: () => calls.map((call) => call.name),
    emit: (event: string, payload?: unknown) => listeners.get(event)?.({ event, payload }),
  };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const PROFILE = {
  email: "ana@example.com",
  name: "Ana",
  username: "ana",
  app_name: null,
  avatar_url: "https://cdn.example/a.png",
  tier: "pro",
};

async function loadAccount() {
  const account = await import("../src/account");
  const reports: string[] = [];
  (await import("../src/invoke")).setErrorReportSink((report) => reports.push(report));
  return { account, reports };
}

beforeEach(() => {
  vi.resetModules();
  localStorage.clear();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeHost();
});

describe("refresh tick", () => {
  const now = 1_800_000_000_000;

  it.each([
    [299, true],
    [300, false],
    [-5, true],
  ])("a session %i s from expiry refreshes: %s", async (secondsLeft, refreshes) => {
    const host = installFakeHost();
    const { account } = await loadAccount();
    account.setSignedIn({ email: "a", tier: "free", exp: now / 1000 + secondsLeft, device_id: "d" });
    void account.refreshTick(now);
    expect(host.names()).toEqual(refreshes ? ["auth_refresh"] : []);
  });

  it("keeps the session on a network failure, signs out on a dead session, and never runs two at once", async () => {
    const host = installFakeHost();
    const { account, reports } = await loadAccount();
    const expiring = { email: "a", tier: "free", exp: now / 1000 + 10, device_id: "d" };
    account.setSignedIn(expiring);

    const first = account.refreshTick(now);
    void account.refreshTick(now);
    expect(host.names()).toEqual(["auth_refresh"]);
    host.take("auth_refresh").reject("refresh request failed: error sending request for url (https://x/auth/refresh)");
    await first;
    expect(account.authState.isAuthenticated).toBe(true);
    expect(reports).toEqual([]);

    for (const [error, signsOut] of [
      ["refresh error 503: busy, try 401 later", false],
      ["cannot decode refreshed token claims", false],
      ['refresh error 401: {"error":"expired"}', true],
      ["token_family_revoked", true],
    ] as const) {
      account.setSignedIn(expiring);
      const tick = account.refreshTick(now);
      host.take("auth_refresh").reject(error);
      await tick;
      expect([error, account.authState.isAuthenticated]).toEqual([error, !signsOut]);
    }
    // Only the failures that ended the session were reported.
    expect(reports.map((report) => report.split("\n")[4])).toEqual([
      'refresh error 401: {"error":"expired"}',
      "token_family_revoked",
    ]);

    account.setSignedIn(expiring);
    const tick = account.refreshTick(now);
    host.take("auth_refresh").resolve({ ...expiring, exp: now / 1000 + 3600 });
    await tick;
    expect(account.authState.session?.exp).toBe(now / 1000 + 3600);
  });
});

// The rows the back end's client is tested against too: each rejection text as the
// back end sends it, and whether it ends the session.
type SessionEndRow = { request: string; rejection?: string; rejectionStartsWith?: string; ends: boolean };
const SESSION_END_ROWS: SessionEndRow[] = JSON.parse(
  readFileSync(
    path.join(path.dirname(fileURLToPath(import.meta.url)), "../../tests/fixtures/account/session_end.json"),
    "utf8",
  ),
).rows;

describe("end of a session", () => {
  it("is decided on the same rows as the back end's", async () => {
    const { account } = await loadAccount();
    expect(SESSION_END_ROWS.length).toBeGreaterThan(10);
    const decided = SESSION_END_ROWS.map((row) => {
      const text = row.rejection ?? `${row.rejectionStartsWith}http://127.0.0.1:1/auth/x): operation timed out`;
      return [text, account.endsSession(text)];
    });
    expect(decided).toEqual(SESSION_END_ROWS.map((row, at) => [decided[at]![0], row.ends]));
    expect(account.endsSession("no_session")).toBe(true);
  });

  it.each(SESSION_END_ROWS.filter((row) => row.rejection !== undefined).map((row) => [row.rejection!, row.ends]))(
    "a refresh and a profile load rejected with %j end the session: %s",
    async (rejection, ends) => {
      const host = installFakeHost();
      localStorage.setItem("brivanta_account_v1", JSON.stringify(PROFILE));
      const { account } = await loadAccount();
      const expiring = { email: "a", tier: "free", exp: 1_000, device_id: "d" };
      account.setSignedIn(expiring);
      const tick = account.refreshTick(1_000_000);
      host.take("auth_refresh").reject(rejection);
      await tick;
      expect(account.authState.isAuthenticated).toBe(!ends);

      account.setSignedIn(expiring);
      const loading = account.loadAccountProfile();
      host.take("auth_get_me").reject(rejection);
      await loading;
      expect(account.authState.isAuthenticated).toBe(!ends);
      expect(localStorage.getItem("brivanta_account_v1") === null).toBe(ends);
    },
  );
});

describe("start-up", () => {
  it("does not wait for the session check; the account settles when its answer comes", async () => {
    const host = installFakeHost();
    const { account } = await loadAccount();
    await account.startAccountSession();
    // The check is still on its way (a stalled service) and the start-up went on.
    expect(host.names()).toEqual(["auth_get_session"]);
    expect(account.authState.isLoading).toBe(true);
    host.take("auth_get_session").resolve({ email: "a", tier: "pro", exp: 9e9, device_id: "d" });
    await flush();
    expect(account.authState).toMatchObject({ isLoading: false, isAuthenticated: true });
    expect(host.names()).toEqual(["auth_get_me"]);
  });

  it("an expired session the back end kept while offline shows as offline, not as a fresh one", async () => {
    const host = installFakeHost();
    const { account } = await loadAccount();
    await account.startAccountSession();
    const expired = { email: "a", tier: "pro", exp: Math.floor(Date.now() / 1000) - 60, device_id: "d" };
    host.take("auth_get_session").resolve(expired);
    await flush();
    expect(account.authState.isAuthenticated).toBe(true);
    expect(account.sessionIsOffline()).toBe(true);
    account.setSignedIn({ ...expired, exp: expired.exp + 3600 });
    expect(account.sessionIsOffline()).toBe(false);
  });
});

describe("profile loading", () => {
  it("shows the cached profile before auth_get_me answers, then takes the answer and its downloaded picture", async () => {
    const host = installFakeHost();
    localStorage.setItem("brivanta_account_v1", JSON.stringify({ ...PROFILE, name: "Cached" }));
    const { account } = await loadAccount();
    account.setSignedIn({ email: "a", tier: "pro", exp: 9e9, device_id: "d" });
    const loading = account.loadAccountProfile();
    expect(account.accountProfileState.data?.name).toBe("Cached");
    expect(account.accountProfileState.isLoading).toBe(false);

    host.take("auth_get_me").resolve(PROFILE);
    await loading;
    expect(account.accountProfileState.data?.name).toBe("Ana");
    expect(JSON.parse(localStorage.getItem("brivanta_account_v1")!).name).toBe("Ana");
    const avatar = host.take("auth_download_avatar");
    expect(avatar.args).toEqual({ url: PROFILE.avatar_url });
    avatar.resolve("data:image/png;base64,iVBORw0KGgo=");
    await flush();
    expect(account.accountProfileState.avatarLocalDataUrl).toBe("data:image/png;base64,iVBORw0KGgo=");
  });

  it.each([
    ['get_me error 401: {"error":"unauthorized"}', "signed out"],
    ["no_session", "signed out"],
    ["get_me request failed: error sending request for url (https://h/401/auth/me)", "cached kept"],
    ["get_me error 500: upstream said 401", "cached kept"],
    ['get_me error 403: {"error":"forbidden"}', "signed out"],
    ["UNAUTHORIZED", "cached kept"],
  ])("a rejection %j leaves the page %s", async (error, outcome) => {
    const host = installFakeHost();
    localStorage.setItem("brivanta_account_v1", JSON.stringify(PROFILE));
    const { account, reports } = await loadAccount();
    account.setSignedIn({ email: "a", tier: "pro", exp: 9e9, device_id: "d" });
    const loading = account.loadAccountProfile();
    host.take("auth_get_me").reject(error);
    await loading;
    const signedOut = outcome === "signed out";
    expect(account.authState.isAuthenticated).toBe(!signedOut);
    expect(account.accountProfileState.data?.name ?? null).toBe(signedOut ? null : "Ana");
    expect(localStorage.getItem("brivanta_account_v1") === null).toBe(signedOut);
    expect(reports).toEqual([]);
  });

  it("without a copy, a failed load records profile_load_error; wrong-typed copies count as none", async () => {
    const host = installFakeHost();
    localStorage.setItem("brivanta_account_v1", JSON.stringify({ ...PROFILE, email: 7 }));
    const { account } = await loadAccount();
    account.setSignedIn({ email: "a", tier: "pro", exp: 9e9, device_id: "d" });
    const loading = account.loadAccountProfile();
    expect(account.accountProfileState.isLoading).toBe(true);
    host.take("auth_get_me").reject("get_me request failed: timeout");
    await loading;
    expect(account.accountProfileState).toMatchObject({ isLoading: false, data: null, error: "profile_load_error" });

    expect(account.parseStoredAccountProfile("{not json")).toBeNull();
    expect(account.parseStoredAccountProfile(JSON.stringify([PROFILE]))).toBeNull();
    expect(account.parseStoredAccountProfile(JSON.stringify({ ...PROFILE, name: 5, avatar_url: {} }))).toMatchObject({
      name: null,
      avatar_url: null,
    });
  });

  it("shows only a picture the back end downloaded, never the remote address", async () => {
    const host = installFakeHost();
    const { account } = await loadAccount();
    account.setSignedIn({ email: "a", tier: "pro", exp: 9e9, device_id: "d" });
    const loading = account.loadAccountProfile();
    host.take("auth_get_me").resolve(PROFILE);
    await loading;
    host.take("auth_download_avatar").resolve("https://evil.example/track.png");
    await flush();
    expect(account.accountProfileState.avatarLocalDataUrl).toBeNull();
  });
});

describe("sign-in", () => {
  it("waits, cancels at once before the back end answers, and shows the fixed login texts", async () => {
    const host = installFakeHost();
    const { account } = await loadAccount();
    const started = host.take.bind(host);
    const gettingSession = account.startAccountSession();
    started("auth_get_session").resolve(null);
    await gettingSession;
    await flush();

    void account.startLogin("google");
    expect(account.authState.isWaitingForBrowser).toBe(true);
    expect(started("auth_initiate_login").args).toEqual({ provider: "google" });

    account.cancelLogin();
    expect(account.authState.isWaitingForBrowser).toBe(false);
    expect(host.names()).toEqual(["auth_cancel_login"]);

    for (const [payload, text] of [
      ["login_timeout", "auth.loginTimeout"],
      ["unexpected_callback_path", "auth.loginError"],
      ["exchange error 400: bad code", "auth.loginError"],
    ]) {
      void account.startLogin("google");
      expect(account.authState.loginError).toBeNull();
      host.emit("auth://login-error", payload);
      expect(account.authState).toMatchObject({ isWaitingForBrowser: false, loginError: text, isAuthenticated: false });
    }
  });

  it("a failed start returns to the button and reports the back end's message", async () => {
    const host = installFakeHost();
    const { account, reports } = await loadAccount();
    const login = account.startLogin("google");
    host.take("auth_initiate_login").reject("cannot open login URL: no handler");
    await login;
    expect(account.authState).toMatchObject({ isWaitingForBrowser: false, loginError: null });
    expect(reports.join("\n")).toContain("cannot open login URL: no handler");
  });

  it("signs in only while a sign-in waits, and the success timer loads the profile only if still signed in", async () => {
    vi.useFakeTimers();
    const host = installFakeHost();
    const { account } = await loadAccount();
    const gettingSession = account.startAccountSession();
    host.take("auth_get_session").resolve(null);
    await gettingSession;
    await vi.advanceTimersByTimeAsync(0);
    const session = { email: "a@b", tier: "free", exp: 9e9, device_id: "d" };

    host.emit("auth://session-ready", session);
    expect(account.authState.isAuthenticated).toBe(false);

    void account.startLogin("google");
    host.emit("auth://session-ready", session);
    expect(account.authState.isAuthenticated).toBe(true);
    expect(account.accountProfileState.loginSuccessAnimating).toBe(true);
    host.emit("auth://session-cleared");
    vi.advanceTimersByTime(account.LOGIN_SUCCESS_ANIMATION_MS);
    expect(account.accountProfileState.loginSuccessAnimating).toBe(false);
    expect(host.names()).not.toContain("auth_get_me");

    void account.startLogin("google");
    host.emit("auth://session-ready", session);
    vi.advanceTimersByTime(account.LOGIN_SUCCESS_ANIMATION_MS - 1);
    expect(host.names()).not.toContain("auth_get_me");
    vi.advanceTimersByTime(1);
    expect(host.names()).toContain("auth_get_me");
  });

  it("the session events clear the profile and its stored copy", async () => {
    const host = installFakeHost();
    localStorage.setItem("brivanta_account_v1", JSON.stringify(PROFILE));
    const { account } = await loadAccount();
    const gettingSession = account.startAccountSession();
    host.take("auth_get_session").resolve({ email: "a", tier: "pro", exp: 9e9, device_id: "d" });
    await gettingSession;
    await flush();
    expect(account.accountProfileState.data?.name).toBe("Ana");
    host.emit("auth://session-expired");
    expect(account.authState.isAuthenticated).toBe(false);
    expect(account.accountProfileState.data).toBeNull();
    expect(localStorage.getItem("brivanta_account_v1")).toBeNull();
  });

  it("sign-out plays the grid's exit first when the grid is shown, and calls at once otherwise", async () => {
    vi.useFakeTimers();
    const host = installFakeHost();
    const { account } = await loadAccount();
    document.body.innerHTML = `<div class="profile-bento"></div>`;
    account.signOut();
    expect(document.querySelector(".profile-bento")!.classList.contains("profile-bento--exiting")).toBe(true);
    expect(host.names()).toEqual([]);
    vi.advanceTimersByTime(account.LOGOUT_EXIT_ANIMATION_MS);
    expect(host.names()).toEqual(["auth_logout"]);
    document.body.innerHTML = "";
    account.signOut();
    expect(host.names()).toEqual(["auth_logout", "auth_logout"]);
  });
});
