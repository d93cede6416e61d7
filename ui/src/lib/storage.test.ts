import { afterEach, describe, expect, it, vi } from "vitest";
import { COLUMN_DEFAULTS, COLUMN_MIN, fitColumns, prefs, ROW_EXTRA, storeValue, storedValue } from "./storage";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("storedValue and storeValue", () => {
  it("round-trips JSON values", () => {
    storeValue("previewZoom", 125);
    storeValue("nav.collapsed", ["when"]);
    expect(localStorage.getItem("previewZoom")).toBe("125");
    expect(storedValue("previewZoom", 100)).toBe(125);
    expect(storedValue("nav.collapsed", [])).toEqual(["when"]);
  });

  it.each([
    ["absent", null],
    ["not JSON", "{oops"],
    ["bare word", "popout"],
  ])("falls back when the stored text is %s", (_what, text) => {
    if (text !== null) localStorage.setItem("viewerMode", text);
    expect(storedValue("viewerMode", "fallback")).toBe("fallback");
  });

  it("falls back and ignores failures when the storage cannot be reached", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(storedValue("welcomed", false)).toBe(false);
    expect(() => storeValue("welcomed", true)).not.toThrow();
  });
});

describe("the ten preferences", () => {
  type Case = [string, string | null, () => unknown, unknown];
  const cases: Case[] = [
    ["welcomed", null, prefs.welcomed, false],
    ["welcomed", "true", prefs.welcomed, true],
    ["welcomed", '"yes"', prefs.welcomed, false],
    ["browse.dateKind", null, prefs.dateKind, "Modified"],
    ["browse.dateKind", '"Created"', prefs.dateKind, "Created"],
    ["browse.dateKind", '"Accessed"', prefs.dateKind, "Modified"],
    ["browse.columns", null, prefs.columns, COLUMN_DEFAULTS],
    ["browse.columns", '{"name":5}', prefs.columns, { ...COLUMN_DEFAULTS, name: 40 }],
    ["browse.columns", '{"folder":5000,"size":99.6}', prefs.columns, { ...COLUMN_DEFAULTS, folder: 1200, size: 100 }],
    ["browse.columns", '{"type":"wide","date":null}', prefs.columns, COLUMN_DEFAULTS],
    ["browse.columns", "[1,2,3]", prefs.columns, COLUMN_DEFAULTS],
    ["browse.columns", null, prefs.columnsStored, false],
    ["browse.columns", "[1,2,3]", prefs.columnsStored, false],
    ["browse.columns", '{"name":5}', prefs.columnsStored, true],
    ["pane.left", null, prefs.paneLeft, 260],
    ["pane.left", "100", prefs.paneLeft, 250],
    ["pane.left", "400", prefs.paneLeft, 400],
    ["pane.right", "10", prefs.paneRight, 300],
    ["pane.right", '"x"', prefs.paneRight, 300],
    ["nav.collapsed", null, prefs.collapsed, ["when", "mytags", "auto", "types", "folders"]],
    ["nav.collapsed", '"when"', prefs.collapsed, ["when", "mytags", "auto", "types", "folders"]],
    ["nav.collapsed", '["folders","bogus","when"]', prefs.collapsed, ["when", "folders"]],
    ["nav.collapsed", "[]", prefs.collapsed, []],
    ["settings.page", null, prefs.settingsPage, "folders"],
    ["settings.page", '"about"', prefs.settingsPage, "about"],
    ["cleanup.tool", null, prefs.cleanupTool, "duplicates"],
    ["viewerMode", null, prefs.viewerMode, "window"],
    ["viewerMode", '"overlay"', prefs.viewerMode, "window"],
    ["viewerMode", '"popout"', prefs.viewerMode, "popout"],
    ["previewZoom", null, prefs.previewZoom, 100],
    ["previewZoom", "150", prefs.previewZoom, 150],
  ];
  it.each(cases)("%s stored as %s", (key, text, read, want) => {
    if (text !== null) localStorage.setItem(key, text);
    expect(read()).toEqual(want);
  });
});

describe("fitting the default columns to the list pane", () => {
  const sum = (c: Record<string, number>) => Object.values(c).reduce((a, b) => a + b, 0);
  const defaultsNeed = sum(COLUMN_DEFAULTS) + ROW_EXTRA;

  it.each([630, 800, 400])("shrinks them into a %i px pane in proportion", (pane) => {
    const c = fitColumns(pane);
    expect(sum(c) + ROW_EXTRA).toBeLessThanOrEqual(pane);
    expect(sum(c) + ROW_EXTRA).toBeGreaterThan(pane - 12);
    // name and folder start equal, type and size too, and date never narrower than type
    expect(c.name).toBe(c.folder);
    expect(c.type).toBe(c.size);
    expect(c.date).toBeGreaterThanOrEqual(c.type);
    for (const w of Object.values(c)) expect(w).toBeGreaterThanOrEqual(COLUMN_MIN);
  });

  it("keeps the defaults where they fit and the minimums where nothing fits", () => {
    expect(fitColumns(defaultsNeed)).toEqual(COLUMN_DEFAULTS);
    expect(fitColumns(3000)).toEqual(COLUMN_DEFAULTS);
    expect(fitColumns(Number.NaN)).toEqual(COLUMN_DEFAULTS);
    expect(Object.values(fitColumns(100))).toEqual(Array(6).fill(COLUMN_MIN));
  });

  it("gives a column that reaches its minimum that and shares the rest among the others", () => {
    const c = fitColumns(400);
    expect(c.cloud).toBe(COLUMN_MIN);
    expect(sum(c) + ROW_EXTRA).toBeLessThanOrEqual(400);
  });
});

describe("fitting the columns to what their text needs", () => {
  const sum = (c: Record<string, number>) => Object.values(c).reduce((a, b) => a + b, 0);
  // what the type, date and size cells needed in the program at its default window
  const need = { name: 48, folder: 52, type: 71.4, cloud: 38, date: 83.2, size: 61.9 };

  it.each([630, 800, 500])("a %i px pane keeps the type, date and size whole and shortens name and folder", (pane) => {
    const c = fitColumns(pane, need);
    expect(c.type).toBeGreaterThanOrEqual(72);
    expect(c.date).toBeGreaterThanOrEqual(84);
    expect(c.size).toBeGreaterThanOrEqual(62);
    expect(c.cloud).toBeGreaterThanOrEqual(40);
    expect(c.name).toBe(c.folder);
    expect(c.name).toBeLessThan(COLUMN_DEFAULTS.name);
    expect(sum(c) + ROW_EXTRA).toBeLessThanOrEqual(pane);
    expect(sum(c) + ROW_EXTRA).toBeGreaterThan(pane - 12);
  });

  it("gives no column more than its default while the defaults hold the text", () => {
    expect(fitColumns(3000, need)).toEqual(COLUMN_DEFAULTS);
    expect(fitColumns(sum(COLUMN_DEFAULTS) + ROW_EXTRA, need)).toEqual(COLUMN_DEFAULTS);
  });

  it("gives a text wider than its default column what it needs", () => {
    const wide = { ...need, date: 131.5, type: 92 };
    expect(fitColumns(3000, wide)).toEqual({ ...COLUMN_DEFAULTS, date: 132, type: 92 });
    const c = fitColumns(630, wide);
    expect([c.date, c.type]).toEqual([132, 92]);
  });

  it("keeps every column at what it needs when that does not fit, so the pane scrolls sideways", () => {
    const c = fitColumns(300, need);
    expect(c).toEqual({ name: 48, folder: 52, type: 72, cloud: 40, date: 84, size: 62 });
    expect(sum(c) + ROW_EXTRA).toBeGreaterThan(300);
  });

  it("ignores needs that are not numbers and keeps them within the limits", () => {
    expect(fitColumns(3000, { date: Number.NaN, size: 5000 })).toEqual({ ...COLUMN_DEFAULTS, size: 1200 });
  });
});
