import { desktopHost } from "../invoke";

// The desktop shell's system-notification facility. These calls go to the desktop host
// directly: they are the shell's own operations, never reported as failed commands.

function hostInvoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = desktopHost();
  if (!host) return Promise.reject(new Error("desktop bridge is not available"));
  return host.invoke(name, args) as Promise<T>;
}

// True, false, or null while the user has not decided.
export const isNotificationPermissionGranted = () =>
  hostInvoke<boolean | null>("plugin:notification|is_permission_granted");

export const requestNotificationPermission = () => hostInvoke<string>("plugin:notification|request_permission");

export const showSystemNotification = (title: string, body: string) =>
  hostInvoke<null>("plugin:notification|notify", { options: { title, body } });

// Opens an http or https address in the system browser; the caller decides what a failure means.
export const openUrlInBrowser = (url: string) => hostInvoke<null>("plugin:opener|open_url", { url });

// Subscribes to a back-end event through the desktop host's event facility; null outside the application.
export async function listenToEvent(event: string, handler: (payload: unknown) => void): Promise<number | null> {
  const host = desktopHost();
  if (!host) return null;
  const callback = host.transformCallback((message) => {
    handler((message as { payload?: unknown } | null)?.payload);
  });
  return hostInvoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: callback });
}
