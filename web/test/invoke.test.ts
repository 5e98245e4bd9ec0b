import { afterEach, describe, expect, it } from "vitest";
import { buildErrorReport, callAhead, invokeCommand, isMissingCommandError, setErrorReportSink } from "../src/invoke";

function installHost(invoke: (name: string, args?: Record<string, unknown>) => Promise<unknown>) {
  (globalThis as unknown as { window: unknown }).window = {
    __BRIVANTA_DESKTOP__: true,
    __brivanta__: {
      invoke,
      transformCallback: () => 0,
      unregisterCallback: () => {},
      convertFileSrc: (p: string) => p,
    },
  };
}

afterEach(() => {
  setErrorReportSink(null);
  delete (globalThis as unknown as { window?: unknown }).window;
});

describe("error report", () => {
  it("has eight lines with a text rejection as the message and N/A as the stack", () => {
    const report = buildErrorReport(
      "catalog_load_snapshot",
      "boom\nStack backtrace:\n  0: x",
      new Date(Date.UTC(2024, 0, 31, 18, 4, 5, 123)),
    );
    const lines = report.split("\n");
    expect(lines[0]).toBe("Timestamp: 2024-01-31T18:04:05.123Z");
    expect(lines[1]).toBe("Command: catalog_load_snapshot");
    expect(lines.slice(2, 4)).toEqual(["", "Backend error:"]);
    expect(report.endsWith("\n\nFrontend stack:\nN/A")).toBe(true);
    expect(report).toContain("boom\nStack backtrace:\n  0: x");
  });

  it("writes an object rejection as two-space indented JSON", () => {
    expect(buildErrorReport("x", { code: 7 })).toContain('Backend error:\n{\n  "code": 7\n}');
  });

  it("recognises a missing command in any letter case", () => {
    expect(isMissingCommandError("wallpaper_list_gallery", "COMMAND Wallpaper_List_Gallery NOT FOUND")).toBe(true);
    expect(isMissingCommandError("wallpaper_list_gallery", "disk full")).toBe(false);
    expect(
      isMissingCommandError("wallpaper_list_gallery", { message: "Command wallpaper_list_gallery not found" }),
    ).toBe(false);
  });
});

describe("invokeCommand", () => {
  it("reports a rejection, then rejects the caller with the same value", async () => {
    installHost(async (name) => Promise.reject(`Command ${name} not found`));
    const reports: string[] = [];
    setErrorReportSink((r) => reports.push(r));
    await expect(invokeCommand("nope")).rejects.toBe("Command nope not found");
    expect(reports).toHaveLength(1);
    expect(reports[0]).toContain("Command: nope");
  });

  it("keeps quiet calls out of the report, by flag or by test", async () => {
    installHost(async () => Promise.reject("Command wallpaper_list_gallery not found"));
    const reports: string[] = [];
    setErrorReportSink((r) => reports.push(r));
    await expect(invokeCommand("auth_get_session", {}, { suppressErrorReport: true })).rejects.toBeDefined();
    await expect(
      invokeCommand(
        "wallpaper_list_gallery",
        {},
        { suppressErrorReport: (e) => isMissingCommandError("wallpaper_list_gallery", e) },
      ),
    ).rejects.toBeDefined();
    expect(reports).toEqual([]);
  });

  it("resolves with the command's result and passes the arguments", async () => {
    const calls: unknown[] = [];
    installHost(async (name, args) => {
      calls.push([name, args]);
      return { ok: 1 };
    });
    await expect(invokeCommand("catalog_debug_info")).resolves.toEqual({ ok: 1 });
    expect(calls).toEqual([["catalog_debug_info", {}]]);
  });

  it("sends a call made ahead at once and reports its failure only when the answer is taken", async () => {
    const calls: string[] = [];
    installHost(async (name) => {
      calls.push(name);
      if (name === "catalog_load_snapshot") return { nodesById: {} };
      return Promise.reject(`${name} failed`);
    });
    const reports: string[] = [];
    setErrorReportSink((r) => reports.push(r));
    const takeInfo = callAhead(() => invokeCommand("catalog_debug_info"));
    const takeLoad = callAhead(() => invokeCommand("catalog_load_snapshot"));
    const takeQuiet = callAhead(() => invokeCommand("auth_get_session", {}, { suppressErrorReport: true }));
    const takeNever = callAhead(() => invokeCommand("load_preferences"));
    expect(calls).toEqual(["catalog_debug_info", "catalog_load_snapshot", "auth_get_session", "load_preferences"]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reports).toEqual([]);

    await expect(takeInfo()).rejects.toBe("catalog_debug_info failed");
    expect(reports).toHaveLength(1);
    expect(reports[0]).toContain("Command: catalog_debug_info");
    await expect(takeLoad()).resolves.toEqual({ nodesById: {} });
    await expect(takeQuiet()).rejects.toBe("auth_get_session failed");
    expect(reports).toHaveLength(1);
    expect(takeNever).toBeTypeOf("function");
    // A call made afterwards reports at once again.
    await expect(invokeCommand("load_preferences")).rejects.toBe("load_preferences failed");
    expect(reports).toHaveLength(2);
  });
});

describe("writes in flight", () => {
  it("counts as writes exactly the commands the back end's table hands over with the desktop host", async () => {
    const { writesInFlight } = await import("../src/data/writes");
    const held: (() => void)[] = [];
    installHost(() => new Promise((resolve) => held.push(() => resolve(null))));
    const host = (window as unknown as { __brivanta__: { writeCommands?: readonly string[] } }).__brivanta__;
    host.writeCommands = ["a_new_write"];
    // What the table does not name is no write to the page, whatever its name says.
    const calls = ["a_new_write", "save_preferences", "catalog_persist_snapshot", "wallpaper_list_gallery"].map(
      (name) => invokeCommand(name),
    );
    await Promise.resolve();
    expect(writesInFlight()).toBe(1);
    held.forEach((answer) => answer());
    await Promise.all(calls);
    expect(writesInFlight()).toBe(0);
  });
});
