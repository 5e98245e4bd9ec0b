// The page's only road to the back end: named commands with JSON arguments
// through the desktop host that the window injects at document start.

import { isWriteCommand, trackWrite } from "./data/writes";
import { errorMessageOf } from "./errorMessage";

export interface DesktopHost {
  // Arguments given as a Blob hold the JSON text of the arguments; the desktop host posts
  // them as they stand, without reading them on the page's thread. Arguments
  // { key: Blob } give a picture as the call's one argument: the command takes it
  // as the Base64 data URL of the Blob's bytes with the Blob's type, though neither
  // Base64 nor JSON is written on the page.
  invoke(name: string, args?: Record<string, unknown> | Blob): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  convertFileSrc(path: string, protocol?: string): string;
  // The commands that write, as the back end's command table declares them.
  writeCommands?: readonly string[];
}

declare global {
  interface Window {
    __BRIVANTA_DESKTOP__?: boolean;
    __brivanta__?: DesktopHost;
  }
}

export type SuppressErrorReport = boolean | ((error: unknown) => boolean);

export interface InvokeOptions {
  suppressErrorReport?: SuppressErrorReport;
}

type ReportSink = (report: string) => void;

let reportSink: ReportSink | null = null;

function globalScope(): (Window & typeof globalThis) | undefined {
  return typeof window === "undefined" ? undefined : window;
}

export function desktopHost(): DesktopHost | undefined {
  return globalScope()?.__brivanta__;
}

// True inside the desktop application: either the flag or the host object marks it.
export function hasDesktopHost(): boolean {
  const scope = globalScope();
  if (!scope) return false;
  return scope.__BRIVANTA_DESKTOP__ === true || typeof scope.__brivanta__?.invoke === "function";
}

export function setErrorReportSink(sink: ReportSink | null): void {
  reportSink = sink;
}

// Where the report and the write records read an error's message.
export { errorMessageOf };

export function buildErrorReport(command: string, error: unknown, now: Date = new Date()): string {
  const stack = error instanceof Error && typeof error.stack === "string" && error.stack ? error.stack : "N/A";
  return [
    `Timestamp: ${now.toISOString()}`,
    `Command: ${command}`,
    "",
    "Backend error:",
    errorMessageOf(error),
    "",
    "Frontend stack:",
    stack,
  ].join("\n");
}

// Recognises the dispatcher's rejection of a name it does not know, in any letter case.
export function isMissingCommandError(command: string, error: unknown): boolean {
  let message: string;
  if (error instanceof Error) message = error.message;
  else if (typeof error === "string") message = error;
  else return false;
  return message.toLowerCase().includes(`command ${command.trim().toLowerCase()} not found`);
}

function shouldSuppress(option: SuppressErrorReport | undefined, error: unknown): boolean {
  if (typeof option === "function") {
    try {
      return option(error);
    } catch {
      return false;
    }
  }
  return option === true;
}

// The failure of a call made ahead (callAhead), with its report held until a step
// takes the answer.
class HeldFailure {
  constructor(
    readonly error: unknown,
    readonly report: () => void,
  ) {}
}

let holdingReports = false;

export async function invokeCommand<T = unknown>(
  command: string,
  args: Record<string, unknown> | Blob = {},
  options: InvokeOptions = {},
): Promise<T> {
  const hold = holdingReports;
  try {
    const host = desktopHost();
    if (!host) throw new Error(`desktop bridge is not available for command ${command}`);
    const answer = host.invoke(command, args);
    // The window's close waits for every write the page has started.
    return (await (isWriteCommand(host, command) ? trackWrite(answer, command) : answer)) as T;
  } catch (error) {
    const report = () => {
      if (reportSink && !shouldSuppress(options.suppressErrorReport, error)) {
        reportSink(buildErrorReport(command, error));
      }
    };
    if (hold) throw new HeldFailure(error, report);
    report();
    throw error;
  }
}

// Makes the calls of `call` now and gives back a function that takes their answer
// later. A failure is reported when it is taken, as if the call had been made then;
// an answer never taken is never reported.
export function callAhead<T>(call: () => Promise<T>): () => Promise<T> {
  let answer: Promise<T>;
  holdingReports = true;
  try {
    answer = call();
  } catch (error) {
    answer = Promise.reject(error);
  } finally {
    holdingReports = false;
  }
  answer.catch(() => {});
  return () =>
    answer.catch((failure: unknown) => {
      if (!(failure instanceof HeldFailure)) throw failure;
      failure.report();
      throw failure.error;
    });
}
