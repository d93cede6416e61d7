import { afterEach, describe, expect, it, vi } from "vitest";
import { flushSync, mount, unmount } from "svelte";
import NavPane from "./NavPane.svelte";
import { initialQuery, type BrowseQuery } from "../lib/browse";
import type { FolderNode, YearNode } from "../lib/types";

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
  localStorage.clear();
});

const folderTree: FolderNode[] = [
  {
    folderId: 3,
    path: "/h/Docs",
    count: 9,
    children: [
      { name: "Work", path: "/h/Docs/Work", count: 5, children: [{ name: "2024", path: "/h/Docs/Work/2024", count: 2, children: [] }] },
    ],
  },
];
const tree: YearNode[] = [
  { year: 2024, count: 6, months: [{ month: 3, count: 6, days: [{ day: 2, count: 4 }, { day: 4, count: 2 }] }] },
  { year: 2023, count: 1, months: [{ month: 12, count: 1, days: [{ day: 25, count: 1 }] }] },
];

function show(query: Partial<BrowseQuery>) {
  localStorage.setItem("nav.collapsed", "[]");
  const calls = { date: vi.fn(), folder: vi.fn(), kind: vi.fn(), tag: vi.fn(), rename: vi.fn(), del: vi.fn() };
  const target = document.createElement("div");
  document.body.append(target);
  const c = mount(NavPane, {
    target,
    props: {
      query: { ...initialQuery("Modified"), ...query },
      counts: [["Pdf", 6], ["Word", 1]],
      tagCounts: new Map([[7, 2]]),
      autoCounts: new Map(),
      tree,
      folderTree,
      folders: [{ id: 3, path: "/h/Docs", fetchCloud: false, files: 9, unavailable: false }],
      tags: [{ id: 7, name: "Tax", count: 2 }, { id: 8, name: "Old", count: 0 }],
      categories: [],
      ontoggleKind: calls.kind,
      ondate: calls.date,
      ontag: calls.tag,
      onauto: () => {},
      onfolder: calls.folder,
      onrenameTag: calls.rename,
      ondeleteTag: calls.del,
    },
  });
  flushSync();
  cleanup = () => {
    unmount(c);
    target.remove();
  };
  const texts = (sel: string) => [...target.querySelectorAll(sel)].map((e) => e.textContent?.trim());
  return { target, calls, texts };
}

describe("NavPane", () => {
  it("comes back with the chosen nested folder and the levels above it open", () => {
    const { texts, target, calls } = show({ folder: 3, subdir: "/h/Docs/Work/2024" });
    expect(texts(".folder .text")).toEqual(["Docs", "Work", "2024"]);
    const active = target.querySelector(".folder .row.active .text");
    expect(active?.textContent).toBe("2024");
    target.querySelector<HTMLButtonElement>(".folder .row.active")!.click();
    expect(calls.folder).toHaveBeenCalledWith(null, null);
    target.querySelectorAll<HTMLButtonElement>(".folder .row")[1].click();
    expect(calls.folder).toHaveBeenLastCalledWith(3, "/h/Docs/Work");
  });

  it("opens the filter's year and month with the days of that month", () => {
    const { texts, target } = show({ date: { year: 2024, month: 3, day: 4 } });
    expect(texts(".months .month")).toEqual(["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]);
    expect(target.querySelectorAll("button.month")).toHaveLength(1);
    expect(texts(".row.day .badge")).toEqual(["Sat2", "Mon4"]);
    expect(target.querySelector(".row.day.active .badge")?.textContent).toBe("Mon4");
  });

  it("shows tags with a faint zero and clears the active one", () => {
    const { target, calls, texts } = show({ tag: 7 });
    expect(texts('[aria-pressed] .count')).toEqual(["2", "0"]);
    expect(target.querySelectorAll(".count.faint")).toHaveLength(1);
    target.querySelector<HTMLButtonElement>('[aria-pressed="true"]')!.click();
    expect(calls.tag).toHaveBeenCalledWith(null);
  });

  it("stores the collapsed sections and shows a collapsed section's choice", () => {
    const { target } = show({ kinds: ["Word"] });
    const types = [...target.querySelectorAll<HTMLButtonElement>(".head")].find((h) => h.textContent?.includes("Document types"))!;
    expect(types.getAttribute("aria-expanded")).toBe("true");
    types.click();
    flushSync();
    expect(types.getAttribute("aria-expanded")).toBe("false");
    expect(types.textContent).toContain("· Word");
    expect(types.title).toBe("Show document types");
    expect(JSON.parse(localStorage.getItem("nav.collapsed")!)).toEqual(["types"]);
  });

  it("renames and deletes the tag of the filter", () => {
    const { target, calls } = show({ tag: 7 });
    const edit = () => target.querySelector<HTMLInputElement>('[aria-label="New name for the tag Tax"]');
    const btn = (t: string) => [...target.querySelectorAll<HTMLButtonElement>(".tag-edit button")].find((b) => b.textContent === t)!;
    expect(btn("Rename").title).toBe("Change the name of the tag Tax");
    expect(btn("Delete").title).toBe("Delete the tag Tax (your documents are not touched; Undo brings it back)");
    btn("Delete").click();
    expect(calls.del).toHaveBeenCalledWith(7);

    const typeAnd = (value: string, end: (el: HTMLInputElement) => void) => {
      btn("Rename").click();
      flushSync();
      const el = edit()!;
      expect(document.activeElement).toBe(el);
      el.value = value;
      end(el);
      flushSync();
      expect(edit()).toBeNull();
    };
    const enter = (el: HTMLInputElement) => el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    typeAnd("Tax", enter);
    typeAnd("   ", enter);
    typeAnd("Taxes", (el) => el.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(calls.rename).not.toHaveBeenCalled();
    typeAnd(" Taxes ", (el) => el.dispatchEvent(new FocusEvent("blur")));
    expect(calls.rename).toHaveBeenCalledWith(7, " Taxes ");
  });
});
