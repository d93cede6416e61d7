import { describe, expect, it } from "vitest";
import { initialQuery, type BrowseQuery } from "./browse";
import {
  activeColumn, chips, clearAllTip, clickRow, columnNeeds, gripDrag, gripKey, headerSort, headerTip, leftPaneWidth,
  rightClickRow, rightPaneWidth, rowOffsets, rowTip, rowWindow, sortArrow, splitSnippet, type Measure,
  type SortColumn,
} from "./browseView";
import { formatDate, formatSize, kindLabel } from "./format";
import type { FileRecord, Sort } from "./types";

describe("sortable headers", () => {
  it.each<[SortColumn, Sort, Sort, string]>([
    ["name", "DateNewest", "NameAz", "Sort by name, A to Z"],
    ["name", "NameAz", "NameZa", "Sort by name, Z to A"],
    ["name", "NameZa", "NameAz", "Sort by name, A to Z"],
    ["folder", "PathAz", "PathZa", "Sort by folder, Z to A"],
    ["date", "DateNewest", "DateOldest", "Sort by date, oldest first"],
    ["date", "Relevance", "DateNewest", "Sort by date, newest first"],
    ["size", "DateOldest", "SizeLargest", "Sort by size, largest first"],
    ["size", "SizeLargest", "SizeSmallest", "Sort by size, smallest first"],
  ])("%s under %s picks %s", (col, current, next, tip) => {
    expect(headerSort(col, current)).toBe(next);
    expect(headerTip(col, current)).toBe(tip);
  });

  it.each<[Sort, SortColumn | null, string]>([
    ["NameAz", "name", "▲"],
    ["NameZa", "name", "▼"],
    ["PathZa", "folder", "▼"],
    ["DateNewest", "date", "▼"],
    ["DateOldest", "date", "▲"],
    ["SizeLargest", "size", "▼"],
    ["SizeSmallest", "size", "▲"],
    ["Relevance", null, ""],
  ])("%s marks %s with %s", (sort, col, arrow) => {
    expect(activeColumn(sort)).toBe(col);
    for (const c of ["name", "folder", "date", "size"] as SortColumn[]) {
      expect(sortArrow(c, sort)).toBe(c === col ? arrow : "");
    }
  });
});

describe("filter chips", () => {
  const ctx = {
    tags: [{ id: 7, name: "Tax", count: 2 }],
    categories: [{ id: "invoice", name: "Invoice", count: 1 }],
    folders: [
      { id: 3, path: "/home/a/Documents", fetchCloud: false, files: 9, unavailable: false },
      { id: 4, path: "/", fetchCloud: false, files: 1, unavailable: false },
    ],
  };
  const q = (o: Partial<BrowseQuery>): BrowseQuery => ({ ...initialQuery("Modified"), ...o });

  it("lists every active filter in order", () => {
    const list = chips(
      q({ text: "report", auto: "invoice", tag: 7, kinds: ["Pdf", "OdText"], folder: 3, subdir: "/home/a/Documents/2024", date: { year: 2024, month: 3, day: null } }),
      ctx,
    );
    expect(list.map((c) => c.label)).toEqual([
      "Search “report”",
      "Auto tagged “Invoice”",
      "Tagged “Tax”",
      "Types “PDF, ODText”",
      "Folder “2024”",
      "Modified: March 2024",
    ]);
    expect(clearAllTip(list.slice(0, 2))).toBe("Clear Search “report”, Auto tagged “Invoice”");
  });

  it.each<[Partial<BrowseQuery>, string[]]>([
    [{}, []],
    [{ kinds: ["Rtf"] }, ["Type “RTF”"]],
    [{ folder: 3 }, ["Folder “Documents”"]],
    [{ folder: 4 }, []],
    [{ folder: 99 }, []],
    [{ tag: 99, auto: "gone" }, []],
    [{ dateKind: "Created", date: { year: 2023, month: 12, day: 25 } }, ["Created: 25 Dec 2023"]],
  ])("%o", (over, want) => {
    expect(chips(q(over), ctx).map((c) => c.label)).toEqual(want);
  });
});

describe("selection", () => {
  const rows = [1, 2, 3, 4, 5].map((id) => ({ id }) as FileRecord);
  const plain = { shift: false, toggle: false };
  const ctrl = { shift: false, toggle: true };
  const shift = { shift: true, toggle: false };

  it.each([
    ["plain click", { ids: [1, 2], anchor: 2 }, 4, plain, { ids: [4], anchor: 4 }],
    ["ctrl adds", { ids: [1], anchor: 1 }, 4, ctrl, { ids: [1, 4], anchor: 4 }],
    ["ctrl removes", { ids: [1, 4], anchor: 4 }, 1, ctrl, { ids: [4], anchor: 1 }],
    ["shift down from the anchor", { ids: [2], anchor: 2 }, 4, shift, { ids: [2, 3, 4], anchor: 2 }],
    ["shift up from the anchor", { ids: [4], anchor: 4 }, 2, shift, { ids: [2, 3, 4], anchor: 4 }],
    ["shift without an anchor", { ids: [], anchor: null }, 3, shift, { ids: [3], anchor: 3 }],
    ["shift with an anchor no longer listed", { ids: [9], anchor: 9 }, 3, shift, { ids: [3], anchor: 3 }],
    ["shift+ctrl with an anchor no longer listed", { ids: [9], anchor: 9 }, 3, { shift: true, toggle: true }, { ids: [9, 3], anchor: 3 }],
  ])("%s", (_what, sel, id, mods, want) => {
    expect(clickRow(sel, rows, id, mods)).toEqual(want);
  });

  it("a right click keeps a selection that holds the row", () => {
    expect(rightClickRow({ ids: [2, 3], anchor: 2 }, 3)).toEqual({ ids: [2, 3], anchor: 2 });
    expect(rightClickRow({ ids: [2, 3], anchor: 2 }, 5)).toEqual({ ids: [5], anchor: 5 });
  });
});

describe("rows", () => {
  it.each<[string, [string, boolean][]]>([
    ["plain", [["plain", false]]],
    ["a \u0001tax\u0002 form", [["a ", false], ["tax", true], [" form", false]]],
    ["\u0001Tax\u0002 and \u0001tax\u0002", [["Tax", true], [" and ", false], ["tax", true]]],
  ])("splits %j", (snippet, want) => {
    expect(splitSnippet(snippet).map((p) => [p.text, p.marked])).toEqual(want);
  });

  it.each([
    ["Ok", "/h/a.pdf: click to see details (Ctrl or Shift to select several), double-click to preview it"],
    ["Missing", "/h/a.pdf (missing: it is no longer in its folder): click to see details (Ctrl or Shift to select several), double-click to preview it"],
    ["Unavailable", "/h/a.pdf (unavailable: it cannot be reached right now): click to see details (Ctrl or Shift to select several), double-click to preview it"],
  ])("row tip of a %s document", (state, want) => {
    expect(rowTip({ path: "/h/a.pdf", state } as FileRecord)).toBe(want);
  });
});

describe("the rows drawn", () => {
  // rows of 10, 20, 30 and 40 pixels: they start at 0, 10, 30 and 60
  const offsets = rowOffsets(4, (i) => (i + 1) * 10);

  it("sums the heights", () => {
    expect([...offsets]).toEqual([0, 10, 30, 60, 100]);
    expect([...rowOffsets(0, () => 1)]).toEqual([0]);
  });

  it.each<[string, number, number, number, [number, number]]>([
    ["the top", 0, 25, 0, [0, 2]],
    ["a view that ends where a row starts", 30, 30, 0, [2, 3]],
    ["the margin on both sides", 30, 30, 15, [1, 4]],
    ["a view taller than the rows", 0, 1000, 0, [0, 4]],
    ["a view below the last row", 500, 100, 0, [4, 4]],
    ["a margin above the first row", 5, 10, 50, [0, 4]],
  ])("%s", (_, top, height, margin, want) => {
    expect(rowWindow(offsets, top, height, margin)).toEqual(want);
  });

  it("draws nothing of no rows", () => {
    expect(rowWindow(rowOffsets(0, () => 1), 0, 500, 100)).toEqual([0, 0]);
  });
});

describe("column and pane clamps", () => {
  it.each([
    [300, "ArrowLeft", 290],
    [300, "ArrowRight", 310],
    [45, "ArrowLeft", 40],
    [1195, "ArrowRight", 1200],
    [300, "Enter", null],
  ])("grip at %d with %s", (w, key, want) => {
    expect(gripKey(w, key)).toBe(want);
  });

  it.each([
    [300, 12.6, 313],
    [300, -1000, 40],
    [300, 5000, 1200],
  ])("dragging %d by %d", (start, dx, want) => {
    expect(gripDrag(start, dx)).toBe(want);
  });

  it.each([
    // start, dx, area, other pane, want
    [260, 40, 1600, 300, 300],
    [260, -100, 1600, 300, 250],
    [260, 2000, 1600, 300, 1600 - 300 - 10 - 320],
    [260, 2000, 900, 300, 480],
  ])("left pane from %d by %d in %d", (start, dx, area, other, want) => {
    expect(leftPaneWidth(start, dx, area, other)).toBe(want);
  });

  it.each([
    [300, -40, 1600, 260, 340],
    [300, 100, 1600, 260, 300],
    [300, -2000, 1600, 260, 1600 - 260 - 10 - 320],
    [300, -2000, 900, 260, 520],
  ])("right pane from %d by %d in %d", (start, dx, area, other, want) => {
    expect(rightPaneWidth(start, dx, area, other)).toBe(want);
  });
});

describe("the widest texts of the type, date and size cells", () => {
  // a face whose characters differ in width, digits included
  const width = (ch: string) =>
    ({ "1": 4, "7": 6, "0": 8.5, "4": 8, " ": 3, ".": 3, M: 11, W: 12, m: 10, w: 9, i: 3, l: 3, j: 3, f: 4, t: 4, r: 5 })[ch] ??
    (ch === ch.toUpperCase() ? 8 : 6.5);
  const measureOne = (t: string) => [...t].reduce((n, ch) => n + width(ch), 0);
  const measure: Measure = (texts) => texts.map(measureOne);
  const titles = {
    name: ["Name\u00a0▲", "Name\u00a0▼"], folder: ["Folder"], type: ["Type"], cloud: ["Cloud"],
    date: ["Modified\u00a0▼", "Created\u00a0▲"], size: ["Size\u00a0▼"],
  };
  const needs = columnNeeds(measure, measure, titles);

  it("a date of any day from 1970 to 2100 is no wider than the date column needs", () => {
    let most = 0;
    for (let t = Date.UTC(1970, 0, 1) / 1000; t < Date.UTC(2100, 0, 1) / 1000; t += 86400) most = Math.max(most, measureOne(formatDate(t)));
    expect(most).toBeLessThanOrEqual(needs.date!);
    expect(measureOne("Unknown")).toBeLessThanOrEqual(needs.date!);
  });

  it("a size of any number of bytes up to 1,000 GB is no wider than the size column needs", () => {
    let most = 0;
    const sizes: number[] = [];
    for (let b = 0; b < 1024 * 1024; b += 37) sizes.push(b);
    for (let u = 1; u < 1024 ** 4; u = Math.ceil(u * 1.0007) + 1) sizes.push(u);
    for (const b of sizes) most = Math.max(most, measureOne(formatSize(b)));
    expect(most).toBeLessThanOrEqual(needs.size!);
    // and not much more: a digit at most
    expect(needs.size!).toBeLessThan(most + 9);
  });

  it("every kind's label fits the type column; titles count too", () => {
    for (const k of ["Pdf", "PowerPoint", "OdPres", "Markdown", "OdSheet"])
      expect(measureOne(kindLabel(k))).toBeLessThanOrEqual(needs.type!);
    expect(needs.name).toBe(measureOne("Name\u00a0▲"));
    expect(needs.date).toBeGreaterThanOrEqual(measureOne("Modified\u00a0▼"));
    expect(needs.cloud).toBeGreaterThanOrEqual(18);
  });
});
