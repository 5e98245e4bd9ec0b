import { readFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildWeekdayIndex, parseAiringDaysLenient } from "../src/calendar/airingDays";
import { addDays, monthGrid, parseDayText, shiftDay, weekDays } from "../src/calendar/days";
import { placeMonthPopup } from "../src/calendar/popupPlacement";
import { catalogOf } from "./fixtures";

// The calendar's day arithmetic, the airing-day reading it shares with the reminders,
// and where the month popup opens.

describe("airing days", () => {
  // The same table is read by the reminders' C++ test: the page and the back end must
  // name the same weekdays for every text.
  const table = JSON.parse(
    readFileSync(new URL("../../tests/fixtures/airing_days/cases.json", import.meta.url), "utf8"),
  ) as {
    cases: { text: string; days: string[] }[];
  };

  it.each(table.cases.map((c) => [JSON.stringify(c.text), c] as const))("reads %s as the reminders do", (_, c) => {
    expect(parseAiringDaysLenient(c.text)).toEqual(c.days);
  });

  it("shows only live series that are watched or waited for", () => {
    const live = { lifecycleState: "live", airingDays: "lunes, Miércoles" };
    const state = catalogOf([
      { id: "watching", kind: "anime", title: "A", card: { ...live, watching: true } },
      { id: "pending", kind: "ova", title: "B", card: { ...live, pending: true } },
      { id: "plain", kind: "anime", title: "C", card: live },
      { id: "paused", kind: "anime", title: "D", card: { ...live, lifecycleState: "paused", watching: true } },
      { id: "finished", kind: "spinoff", title: "E", card: { ...live, lifecycleState: "finished", watching: true } },
      { id: "movie", kind: "movie", title: "F", card: { ...live, watching: true } },
      { id: "nocard", kind: "anime", title: "G" },
    ]);
    const index = buildWeekdayIndex(state);
    const ids = (code: keyof typeof index) => index[code].map((node) => node.id);
    expect(ids("mon")).toEqual(["watching", "pending"]);
    expect(ids("wed")).toEqual(["watching", "pending"]);
    expect(ids("tue")).toEqual([]);
  });
});

describe("calendar days", () => {
  it("refuses day texts that do not name a real day", () => {
    for (const text of [
      "2025-02-31",
      "2025-02-29",
      "2025-13-01",
      "2025-00-10",
      "2025-1-05",
      "2025-01-05x",
      " 2025-01-05",
      "",
      "0000-00-00",
    ]) {
      expect(parseDayText(text), text).toBeNull();
    }
    expect(parseDayText("2024-02-29")?.getDate()).toBe(29);
    expect(parseDayText("0099-03-01")?.getFullYear()).toBe(99);
    expect(shiftDay("2025-02-31", "day", 1)).toBeNull();
  });

  it("takes the week of a Sunday as the Monday to Sunday that ends with it", () => {
    expect(weekDays("2026-03-15")).toEqual([
      "2026-03-09",
      "2026-03-10",
      "2026-03-11",
      "2026-03-12",
      "2026-03-13",
      "2026-03-14",
      "2026-03-15",
    ]);
    expect(weekDays("2026-03-16")[0]).toBe("2026-03-16");
    expect(weekDays("2026-12-31")).toEqual([
      "2026-12-28",
      "2026-12-29",
      "2026-12-30",
      "2026-12-31",
      "2027-01-01",
      "2027-01-02",
      "2027-01-03",
    ]);
  });

  it("lays a month out in 42 cells from the Monday on or before its first day", () => {
    // June 2026 begins on a Monday: the first cell is that day, the last twelve are July's.
    const june = monthGrid("2026-06-17");
    expect(june).toHaveLength(42);
    expect(june[0]).toEqual({ iso: "2026-06-01", day: 1, inMonth: true });
    expect(june.filter((cell) => !cell.inMonth).map((cell) => cell.iso)).toEqual(
      Array.from({ length: 12 }, (_, i) => `2026-07-${String(i + 1).padStart(2, "0")}`),
    );
    // February 2026 begins on a Sunday: six days of January lead.
    const february = monthGrid("2026-02-10");
    expect(february[0]!.iso).toBe("2026-01-26");
    expect(february.slice(0, 7).map((cell) => cell.inMonth)).toEqual([false, false, false, false, false, false, true]);
    expect(february.at(-1)!.iso).toBe("2026-03-08");
  });

  it("moves a month to the same day, held to the month's last day", () => {
    expect(shiftDay("2026-01-31", "month", 1)).toBe("2026-02-28");
    expect(shiftDay("2024-01-31", "month", 1)).toBe("2024-02-29");
    expect(shiftDay("2026-03-31", "month", -1)).toBe("2026-02-28");
    expect(shiftDay("2026-12-15", "month", 1)).toBe("2027-01-15");
    expect(shiftDay("2026-01-31", "week", 1)).toBe("2026-02-07");
    expect(shiftDay("2026-01-01", "day", -1)).toBe("2025-12-31");
  });

  describe("across a daylight-saving change", () => {
    const zone = process.env.TZ;
    beforeAll(() => {
      process.env.TZ = "America/New_York";
    });
    afterAll(() => {
      process.env.TZ = zone;
    });

    it("steps whole days, never 24-hour blocks", () => {
      // Clocks go forward on 2026-03-08 and back on 2026-11-01 in this zone.
      expect(new Date(2026, 2, 9).getTimezoneOffset()).not.toBe(new Date(2026, 2, 7).getTimezoneOffset());
      expect(shiftDay("2026-03-05", "week", 1)).toBe("2026-03-12");
      expect(shiftDay("2026-03-12", "week", -1)).toBe("2026-03-05");
      expect(shiftDay("2026-03-09", "day", -1)).toBe("2026-03-08");
      expect(shiftDay("2026-11-01", "day", 1)).toBe("2026-11-02");
      expect(shiftDay("2026-11-05", "week", -1)).toBe("2026-10-29");
      expect(weekDays("2026-03-08")).toEqual([
        "2026-03-02",
        "2026-03-03",
        "2026-03-04",
        "2026-03-05",
        "2026-03-06",
        "2026-03-07",
        "2026-03-08",
      ]);
      expect(monthGrid("2026-11-10").map((cell) => cell.iso)).toEqual(
        Array.from({ length: 42 }, (_, i) => addDays("2026-10-26", i)),
      );
      expect(new Set(monthGrid("2026-11-10").map((cell) => cell.iso)).size).toBe(42);
    });
  });
});

describe("month popup placement", () => {
  const shell = { left: 250, top: 100, right: 1080, bottom: 690 };
  const dotAt = (left: number, top: number) => ({ left, top, right: left + 24, bottom: top + 24 });
  const base = { windowWidth: 1100, windowHeight: 700, bounds: shell };

  it("opens below a dot of the first row and above a dot of the last", () => {
    const first = placeMonthPopup({ ...base, dot: dotAt(600, 160), count: 2, row: 1, column: 4 });
    expect(first).toEqual({ x: 612 - 128, y: 184 + 6 });
    // Two items: 34 + 2 x 46 + 10 + 12 = 148 pixels high, 10 pixels above the dot.
    const last = placeMonthPopup({ ...base, dot: dotAt(600, 620), count: 2, row: 6, column: 4 });
    expect(last).toEqual({ x: 484, y: 620 - 10 - 148 });
    // Once drawn, the popup's own height places it: drawn taller, it rises above the dot as far.
    const drawn = placeMonthPopup({ ...base, dot: dotAt(600, 620), count: 2, row: 6, column: 4, drawnHeight: 190 });
    expect(drawn).toEqual({ x: 484, y: 620 - 10 - 190 });
  });

  it("keeps the popup inside the shell at the side columns", () => {
    const left = placeMonthPopup({ ...base, dot: dotAt(262, 160), count: 9, row: 1, column: 1 });
    expect(left.x).toBe(250 + 22);
    const right = placeMonthPopup({ ...base, dot: dotAt(1050, 160), count: 1, row: 2, column: 7 });
    expect(right.x).toBe(1080 - 22 - 256);
    // A first-row dot too near the bottom for the popup below it opens above.
    const low = placeMonthPopup({
      ...base,
      bounds: { ...shell, bottom: 300 },
      dot: dotAt(600, 200),
      count: 9,
      row: 1,
      column: 4,
    });
    expect(low.y).toBe(110);
  });
});
