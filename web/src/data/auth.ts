import { invokeCommand, type SuppressErrorReport } from "../invoke";

// The account commands, one typed function each. The back end does all account
// work; the page only asks and reacts (see ../account.ts).

export interface AuthSession {
  email?: string;
  tier?: string;
  exp?: number;
  device_id?: string;
}

export interface UserProfile {
  email: string;
  name: string | null;
  username: string | null;
  app_name: string | null;
  avatar_url: string | null;
  tier: string;
}

// The start-up check is quiet: a failure only means "no session".
export function getSession(): Promise<AuthSession | null> {
  return invokeCommand<AuthSession | null>("auth_get_session", {}, { suppressErrorReport: true });
}

// Quiet as well: the caller decides what a failure means (signed out, or a cached profile stays).
export function getMe(): Promise<UserProfile> {
  return invokeCommand<UserProfile>("auth_get_me", {}, { suppressErrorReport: true });
}

export function downloadAvatar(url: string): Promise<string> {
  return invokeCommand<string>("auth_download_avatar", { url });
}

export function initiateLogin(provider: string): Promise<void> {
  return invokeCommand<void>("auth_initiate_login", { provider });
}

export function cancelLogin(): Promise<void> {
  return invokeCommand<void>("auth_cancel_login", {}, { suppressErrorReport: true });
}

// The caller says which failures stay out of the error report.
export function refreshSession(quiet: SuppressErrorReport = false): Promise<AuthSession> {
  return invokeCommand<AuthSession>("auth_refresh", {}, { suppressErrorReport: quiet });
}

export function logout(): Promise<void> {
  return invokeCommand<void>("auth_logout");
}
