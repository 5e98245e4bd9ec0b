import { desktopBridge } from "../bridge";

// The desktop shell's system-notification facility. These calls go to the bridge
// directly: they are the shell's own operations, never reported as failed commands.

function bridgeInvoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = desktopBridge();
  if (!bridge) return Promise.reject(new Error("desktop bridge is not available"));
  return bridge.invoke(name, args) as Promise<T>;
}

// True, false, or null while the user has not decided.
export const isNotificationPermissionGranted = () =>
  bridgeInvoke<boolean | null>("plugin:notification|is_permission_granted");

export const requestNotificationPermission = () => bridgeInvoke<string>("plugin:notification|request_permission");

export const showSystemNotification = (title: string, body: string) =>
  bridgeInvoke<null>("plugin:notification|notify", { options: { title, body } });

// Opens an http or https address in the system browser; the caller decides what a failure means.
export const openUrlInBrowser = (url: string) => bridgeInvoke<null>("plugin:opener|open_url", { url });

// Subscribes to a back-end event through the bridge's event facility; null outside the application.
export async function listenToEvent(event: string, handler: (payload: unknown) => void): Promise<number | null> {
  const bridge = desktopBridge();
  if (!bridge) return null;
  const callback = bridge.transformCallback((message) => {
    handler((message as { payload?: unknown } | null)?.payload);
  });
  return bridgeInvoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: callback });
}
