import { afterEach, describe, expect, it } from "vitest";
import { initialQuery, type BrowseQuery } from "./browse";
import {
  applyPeriod, autoTip, clickMonth, clickYear, folderRows, openForSubdir, openFromFilter, sectionChoice,
  sectionTip, toggleSection, weekday, type NavLists, type OpenDate,
} from "./nav";
import { prefs, type NavSection } from "./storage";
import type { FolderNode } from "./types";

afterEach(() => localStorage.clear());

const q = (o: Partial<BrowseQuery> = {}): BrowseQuery => ({ ...initialQuery("Modified"), ...o });

describe("sections", () => {
  it("opens the other four when only When is stored as collapsed", () => {
    localStorage.setItem("nav.collapsed", '["when"]');
    expect(prefs.collapsed()).toEqual(["when"]);
  });

  it("toggling Folders from the all-collapsed state stores the other four", () => {
    localStorage.setItem("nav.collapsed", '"when"');
    const next = toggleSection(prefs.collapsed(), "folders");
    expect(next).toEqual(["when", "mytags", "auto", "types"]);
    expect(JSON.parse(localStorage.getItem("nav.collapsed")!)).toEqual(next);
    expect(toggleSection(next, "folders")).toEqual(["when", "mytags", "auto", "types", "folders"]);
  });

  const lists = {
    tags: [{ id: 7, name: "Tax", count: 1 }],
    categories: [{ id: "cv", name: "CV", count: 1 }],
    folders: [{ id: 3, path: "/home/a/Documents", fetchCloud: false, files: 1, unavailable: false }],
  };

  it.each([
    ["when", q({ date: { year: 2024, month: 2, day: null } }), "February 2024"],
    ["mytags", q({ tag: 7 }), "Tax"],
    ["auto", q({ auto: "cv" }), "CV"],
    ["types", q({ kinds: ["Rtf"] }), "RTF"],
    ["folders", q({ folder: 3 }), "Documents"],
    ["folders", q({ folder: 3, subdir: "/home/a/Documents/Old" }), "Old"],
    ["mytags", q(), ""],
  ] as const)("a collapsed %s section shows its choice", (id, query, want) => {
    expect(sectionChoice(id, query, lists)).toBe(want);
  });

  it.each<[NavSection, string, boolean, NavLists, string]>([
    ["when", "When", false, lists, "Show when"],
    ["types", "Document types", true, lists, "Hide document types"],
    ["mytags", "Tags", false, { ...lists, tags: [] }, "Tag documents in the details panel on the right and your tags are listed here."],
    ["auto", "Auto tags", true, { ...lists, categories: [] }, "Auto tags are off, or have not found anything yet. Switch them on in Settings."],
  ])("header tip of %s", (id, label, open, l, want) => {
    expect(sectionTip(id, label, open, l)).toBe(want);
  });

  it.each([
    ["CV", false, "Show only the documents Tavix reckons are a CV"],
    ["Invoice", false, "Show only the documents Tavix reckons are a invoice"],
    ["Invoice", true, "Stop showing only these documents"],
  ])("auto tag tip for %s", (name, active, want) => {
    expect(autoTip({ id: "x", name, count: 1 }, active)).toBe(want);
  });
});

describe("When", () => {
  const none: OpenDate = { year: null, month: null };

  it("applies a period by the toggle rule", () => {
    expect(applyPeriod(null, { year: 2024, month: 3, day: null })).toEqual({ year: 2024, month: 3, day: null });
    expect(applyPeriod({ year: 2024, month: 3, day: null }, { year: 2024, month: 3, day: null })).toBeNull();
    expect(applyPeriod({ year: 2024, month: 3, day: 4 }, { year: 2024, month: 3, day: null })).toEqual({ year: 2024, month: 3, day: null });
  });

  it("clicking the same month twice sets and then clears the filter", () => {
    const a = clickMonth({ year: 2024, month: null }, null, 2024, 5);
    expect(a.date).toEqual({ year: 2024, month: 5, day: null });
    const b = clickMonth(a.open, a.date, 2024, 5);
    expect(b.date).toBeNull();
    expect(b.open).toEqual({ year: 2024, month: { year: 2024, month: 5 } });
  });

  it("a year click on a month filter widens it and keeps the year open; once more clears and closes", () => {
    const open: OpenDate = { year: 2024, month: { year: 2024, month: 5 } };
    const a = clickYear(open, { year: 2024, month: 5, day: null }, 2024);
    expect(a.date).toEqual({ year: 2024, month: null, day: null });
    expect(a.open.year).toBe(2024);
    const b = clickYear(a.open, a.date, 2024);
    expect(b.date).toBeNull();
    expect(b.open.year).toBeNull();
  });

  it("a click on another year opens that one alone", () => {
    const r = clickYear({ year: 2024, month: null }, { year: 2024, month: null, day: null }, 2023);
    expect(r).toEqual({ open: { year: 2023, month: null }, date: { year: 2023, month: null, day: null } });
    expect(clickYear(none, null, 2022).open.year).toBe(2022);
  });

  it("opens the filter's year and month when the query arrives", () => {
    expect(openFromFilter(none, { year: 2021, month: 7, day: 9 })).toEqual({ year: 2021, month: { year: 2021, month: 7 } });
    expect(openFromFilter({ year: 2020, month: null }, null)).toEqual({ year: 2020, month: null });
  });

  it.each([
    [2024, 3, 2, "Sat", true],
    [2024, 3, 3, "Sun", true],
    [2024, 3, 4, "Mon", false],
    [2000, 2, 29, "Tue", false],
  ])("%d-%d-%d is a %s", (y, m, d, name, weekend) => {
    expect(weekday(y, m, d)).toEqual({ name, weekend });
  });
});

describe("Folders", () => {
  const tree: FolderNode[] = [
    {
      folderId: 3,
      path: "/home/a/Documents",
      count: 9,
      children: [
        {
          name: "Work",
          path: "/home/a/Documents/Work",
          count: 5,
          children: [{ name: "2024", path: "/home/a/Documents/Work/2024", count: 2, children: [] }],
        },
        { name: "Home", path: "/home/a/Documents/Home", count: 4, children: [] },
      ],
    },
    { folderId: 4, path: "D:\\", count: 1, children: [] },
  ];

  it("opens the chosen nested folder and every folder above it", () => {
    const paths = openForSubdir(q({ folder: 3, subdir: "/home/a/Documents/Work/2024" }), tree);
    expect(new Set(paths)).toEqual(new Set(["/home/a/Documents", "/home/a/Documents/Work", "/home/a/Documents/Work/2024"]));
    expect(openForSubdir(q({ folder: 3 }), tree)).toEqual([]);
  });

  it("lists open folders in tree order with their depth, and labels a drive root by its path", () => {
    const open = new Set(["/home/a/Documents", "/home/a/Documents/Work"]);
    const rows = folderRows(tree, (p) => open.has(p));
    expect(rows.map((r) => [r.label, r.depth, r.subdir, r.hasChildren])).toEqual([
      ["Documents", 0, null, true],
      ["Work", 1, "/home/a/Documents/Work", true],
      ["2024", 2, "/home/a/Documents/Work/2024", false],
      ["Home", 1, "/home/a/Documents/Home", false],
      ["D:\\", 0, null, false],
    ]);
    expect(folderRows(tree, () => false).map((r) => r.label)).toEqual(["Documents", "D:\\"]);
  });

  it("walks a deep tree without running out of stack", () => {
    let node = { name: "d", path: "/r/d", count: 1, children: [] as FolderNode["children"] };
    const root: FolderNode = { folderId: 1, path: "/r", count: 1, children: [node] };
    for (let i = 0; i < 20_000; i++) {
      const child = { name: "d", path: `${node.path}/d`, count: 1, children: [] };
      node.children.push(child);
      node = child;
    }
    expect(folderRows([root], () => true)).toHaveLength(20_002);
  });
});
