import { afterEach, describe, expect, it, vi } from "vitest";
import { flushSync, mount, unmount } from "svelte";
import Browse from "./Browse.svelte";
import { MainApp } from "../lib/app.svelte";
import { NoticeStore } from "../lib/notices.svelte";
import { fakeApi } from "../testing/fakes";
import type { NativeEntry } from "../lib/menu";
import type { BrowseModel } from "../lib/browse";
import { plural } from "../lib/format";
import type { FileRecord, Query } from "../lib/types";

const file = (id: number, path: string, o: Partial<FileRecord> = {}): FileRecord => ({
  id, path, size: 2048, kind: "Pdf", created: null, modified: 1_700_000_000, hash: null, state: "Ok",
  extract: "Ok", title: null, pages: null, copies: 1, ...o,
});

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
  vi.useRealTimers();
  localStorage.clear();
});

type ApiOver = Parameters<typeof fakeApi>[0];

async function start(rows?: FileRecord[], over: ApiOver = {}) {
  const searches: string[] = [];
  const lists: Query[] = [];
  const api = fakeApi({
    listFolders: () => [{ id: 3, path: "/h/Docs", fetchCloud: false, files: 3, unavailable: false }],
    listTags: () => [],
    autoCategories: () => [],
    analysisStatus: () => ({ enabled: false, phase: "off" }),
    undoState: () => ({ undo: null, redo: null }),
    listFiles: (q: Query) => {
      lists.push(q);
      if (rows) return q.offset === 0 ? rows : [];
      return [file(1, "/h/Docs/a.pdf"), file(2, "/h/Docs/b.pdf", { state: "Missing" }), file(3, "/h/Docs/c.pdf")];
    },
    searchFiles: (q: Query) => {
      searches.push(q.text ?? "");
      return [{ file: file(2, "/h/Docs/b.pdf"), snippet: "the \u0001report\u0002 is due" }];
    },
    typeCounts: () => [["Pdf", 3]],
    dateTree: () => [],
    folderTree: () => [],
    tagCounts: () => [],
    autoCounts: () => [],
    cloudStatus: () => [
      { id: 1, provider: "OneDrive", onlineOnly: true, canFree: false },
      { id: 3, provider: "OneDrive", onlineOnly: false, canFree: true },
    ],
    ...over,
  });
  const popups: NativeEntry[][] = [];
  const popupsAt: unknown[] = [];
  const app = new MainApp({
    api,
    notices: new NoticeStore(),
    userAgent: "X11; Linux",
    loadMenu: async () => ({
      build: async () => ({ setText: async () => {}, setEnabled: async () => {}, setChecked: async () => {} }),
      popup: async (entries: NativeEntry[], _onAction: unknown, at?: unknown) => {
        popups.push(entries);
        popupsAt.push(at);
      },
    }),
  });
  await app.reloadAll();
  const target = document.createElement("div");
  document.body.append(target);
  const c = mount(Browse, { target, props: { app } });
  flushSync();
  cleanup = () => {
    unmount(c);
    target.remove();
  };
  return { app, target, searches, lists, popups, popupsAt };
}

const settle = async () => {
  for (let i = 0; i < 4; i++) await Promise.resolve();
  flushSync();
};

describe("the browse screen", () => {
  it("lists the documents with their names, folders and tips", async () => {
    const { target } = await start();
    const rows = [...target.querySelectorAll<HTMLButtonElement>('[role="option"]')];
    expect(rows.map((r) => r.querySelector(".name")?.textContent)).toEqual(["a.pdf", "b.pdf", "c.pdf"]);
    expect(rows[1].classList.contains("gone")).toBe(true);
    expect(target.querySelector(".total")?.textContent).toBe("3 documents");
  });

  it("counts the documents of the whole query, filter by filter", async () => {
    // A small library that filters as the backend does: the type counts
    // apply every filter but the type.
    const docs = [
      { f: file(1, "/h/Docs/a.pdf"), tag: 7, auto: "invoice", words: "report" },
      { f: file(2, "/h/Docs/b.pdf"), tag: null, auto: null, words: "report" },
      { f: file(3, "/h/Docs/c.docx", { kind: "Word" }), tag: 7, auto: null, words: "plan" },
      { f: file(4, "/h/Work/d.docx", { kind: "Word" }), tag: null, auto: "invoice", words: "report" },
      { f: file(5, "/h/Work/e.txt", { kind: "Text" }), tag: 7, auto: null, words: "notes" },
    ];
    const folders: Record<number, string> = { 3: "/h/Docs/", 4: "/h/Work/" };
    const passes = (q: Query, d: (typeof docs)[number], kinds: boolean) =>
      (!kinds || !q.kinds?.length || q.kinds.includes(d.f.kind)) &&
      (q.tag == null || d.tag === q.tag) &&
      (q.auto == null || d.auto === q.auto) &&
      (q.folder == null || d.f.path.startsWith(folders[q.folder])) &&
      (!q.text || d.words === q.text);
    const { app, target } = await start(undefined, {
      listFolders: () => [
        { id: 3, path: "/h/Docs", fetchCloud: false, files: 3, unavailable: false },
        { id: 4, path: "/h/Work", fetchCloud: false, files: 2, unavailable: false },
      ],
      listTags: () => [{ id: 7, name: "Keep", count: 3 }],
      autoCategories: () => [{ id: "invoice", name: "Invoices", count: 2 }],
      listFiles: (q: Query) => docs.filter((d) => passes(q, d, true)).map((d) => d.f),
      searchFiles: (q: Query) => docs.filter((d) => passes(q, d, true)).map((d) => ({ file: d.f, snippet: "" })),
      typeCounts: (q: Query) => {
        const n = new Map<string, number>();
        for (const d of docs.filter((d) => passes(q, d, false))) n.set(d.f.kind, (n.get(d.f.kind) ?? 0) + 1);
        return [...n];
      },
      cloudStatus: () => [],
    });
    const cases: [string, (m: BrowseModel) => Promise<void>, number][] = [
      ["nothing", (m) => m.clearFilters(), 5],
      ["type", (m) => m.toggleKind("Pdf"), 2],
      ["type and tag", (m) => m.setTag(7), 1],
      ["tag", (m) => m.clearKinds(), 3],
      ["category", (m) => m.clearFilters().then(() => m.setAuto("invoice")), 2],
      ["category and type", (m) => m.toggleKind("Word"), 1],
      ["folder", (m) => m.clearFilters().then(() => m.setFolder(4)), 2],
      ["folder and type", (m) => m.toggleKind("Text"), 1],
      ["text", (m) => m.clearFilters().then(() => m.setText("report")), 3],
      ["text and type", (m) => m.toggleKind("Pdf"), 2],
    ];
    for (const [name, change, rows] of cases) {
      await app.browseChange(change);
      await settle();
      const listed = target.querySelectorAll('[role="option"]').length;
      expect([name, listed], name).toEqual([name, rows]);
      expect([name, target.querySelector(".total")?.textContent], name).toEqual([name, plural(rows, "document")]);
    }
  });

  it("selects with Ctrl and Shift", async () => {
    const { app, target } = await start();
    const rows = () => [...target.querySelectorAll<HTMLButtonElement>('[role="option"]')];
    rows()[0].dispatchEvent(new MouseEvent("click", { bubbles: true }));
    rows()[2].dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true }));
    flushSync();
    expect(app.selection).toEqual([1, 2, 3]);
    rows()[1].dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true }));
    flushSync();
    expect(app.selection).toEqual([1, 3]);
    expect(app.current?.id).toBe(3);
    expect(rows().map((r) => r.getAttribute("aria-selected"))).toEqual(["true", "false", "true"]);
  });

  it("sends one search for quick typing, and one per pause", async () => {
    vi.useFakeTimers();
    const { target, searches } = await start();
    const box = target.querySelector<HTMLInputElement>('input[type="search"]')!;
    const type = (text: string) => {
      box.value = text;
      box.dispatchEvent(new Event("input", { bubbles: true }));
    };
    for (const t of ["r", "re", "rep", "repo", "repor", "report"]) {
      type(t);
      vi.advanceTimersByTime(30);
    }
    vi.advanceTimersByTime(40);
    await settle();
    expect(searches).toEqual(["report"]);

    searches.length = 0;
    type("inv");
    vi.advanceTimersByTime(60);
    type("invoice");
    vi.advanceTimersByTime(60);
    await settle();
    expect(searches).toEqual(["inv", "invoice"]);
    expect(target.querySelector(".snippet mark")?.textContent).toBe("report");
    expect(target.querySelector(".chip")?.textContent).toContain("Search “invoice”");
  });

  it("clears the search with Escape at once", async () => {
    vi.useFakeTimers();
    const { target, searches, lists } = await start();
    const box = target.querySelector<HTMLInputElement>('input[type="search"]')!;
    box.value = "tax";
    box.dispatchEvent(new Event("input", { bubbles: true }));
    flushSync();
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    vi.advanceTimersByTime(100);
    await settle();
    expect(searches).toEqual([]);
    expect(lists.at(-1)?.text).toBeNull();
    expect(box.value).toBe("");
  });

  it("a click on Size sorts largest first and the header shows it", async () => {
    const { target, lists } = await start();
    const size = [...target.querySelectorAll<HTMLButtonElement>(".sort")].find((b) => b.textContent?.startsWith("Size"))!;
    expect(size.title).toBe("Sort by size, largest first");
    size.click();
    await settle();
    expect(lists.at(-1)?.sort).toBe("SizeLargest");
    const again = [...target.querySelectorAll<HTMLButtonElement>(".sort")].find((b) => b.textContent?.startsWith("Size"))!;
    expect(again.textContent).toContain("▼");
    expect(again.title).toBe("Sort by size, smallest first");
  });

  it("reads the stored widths within their limits and stores a grip change", async () => {
    localStorage.setItem("browse.columns", '{"name": 5000}');
    localStorage.setItem("pane.left", "100");
    const { target } = await start();
    const grip = target.querySelector<HTMLElement>('[aria-label="Width of the name column"]')!;
    expect(grip.getAttribute("aria-valuenow")).toBe("1200");
    expect(target.querySelector<HTMLElement>(".panes")?.getAttribute("style")).toContain("250px 5px");
    grip.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true }));
    flushSync();
    expect(JSON.parse(localStorage.getItem("browse.columns")!)).toMatchObject({ name: 1190, folder: 300 });
  });

  it("marks cloud rows and opens the row menu on the row it selects, at the click", async () => {
    const { app, target, popups, popupsAt } = await start();
    await app.loadCloud();
    flushSync();
    const marks = [...target.querySelectorAll('[role="option"]')].map(
      (r) => r.querySelector(".cloud-mark")?.getAttribute("aria-label") ?? null,
    );
    expect(marks).toEqual([
      "Online only: kept in OneDrive, and downloaded when it is opened",
      null,
      "Downloaded: a copy is on this computer, kept in OneDrive",
    ]);
    const rows = [...target.querySelectorAll<HTMLButtonElement>('[role="option"]')];
    rows[2].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 140, clientY: 96 }));
    await settle();
    expect(app.selection).toEqual([3]);
    expect(popupsAt[0]).toEqual({ x: 140, y: 96 });
    const free = popups[0].at(-1);
    expect(free).toMatchObject({ type: "item", id: "free-space", enabled: true });
    rows[0].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await settle();
    expect(app.selection).toEqual([1]);
    expect(popups[1].at(-1)).toMatchObject({ id: "free-space", enabled: false });
  });

  it.each([
    [499, false],
    [500, true],
  ])("a first page of %i rows offers Show more: %s", async (n, more) => {
    const { target } = await start(Array.from({ length: n }, (_, i) => file(i + 1, `/h/Docs/d${i + 1}.pdf`)));
    await settle();
    const rows = [...target.querySelectorAll('[role="option"]')];
    expect(rows.map((r) => r.getAttribute("aria-setsize"))).toEqual(rows.map(() => String(n)));
    expect(rows.map((r) => r.getAttribute("aria-posinset"))).toEqual(rows.map((_, i) => String(i + 1)));
    const button = [...target.querySelectorAll("button")].find((b) => b.textContent === "Show more");
    expect(button !== undefined).toBe(more);
  });

  it("draws the rows in view of a long list, and those further down once it scrolls", async () => {
    const { target } = await start(Array.from({ length: 500 }, (_, i) => file(i + 1, `/h/Docs/d${i + 1}.pdf`)));
    await settle();
    const names = () => [...target.querySelectorAll('[role="option"] .name')].map((e) => e.textContent);
    expect(names()[0]).toBe("d1.pdf");
    expect(names().length).toBeGreaterThan(10);
    expect(names().length).toBeLessThan(100);
    expect(names()).not.toContain("d300.pdf");
    // rows not drawn yet count with the height of a row, so the list keeps its whole height
    const spacers = [...target.querySelectorAll<HTMLElement>('.rows > [aria-hidden="true"]')];
    expect(spacers.map((e) => parseFloat(e.style.height))).toEqual([0, (500 - names().length) * 27]);

    const scroller = target.querySelector<HTMLElement>(".list-scroll")!;
    scroller.scrollTop = 299 * 27;
    scroller.dispatchEvent(new Event("scroll"));
    await settle();
    expect(names()).toContain("d300.pdf");
    expect(names()).not.toContain("d1.pdf");
    const first = target.querySelector('[role="option"]')!;
    expect(Number(first.getAttribute("aria-posinset"))).toBe(Number(names()[0]!.slice(1, -4)));
  });

  it("keeps the first row in view in its place when the drawn rows turn out taller than counted", async () => {
    // jsdom lays nothing out: a stand-in observer reports the sizes.
    const observers: { cb: ResizeObserverCallback; els: Set<Element> }[] = [];
    vi.stubGlobal("ResizeObserver", class {
      els = new Set<Element>();
      constructor(public cb: ResizeObserverCallback) { observers.push(this); }
      observe(el: Element) { this.els.add(el); }
      unobserve(el: Element) { this.els.delete(el); }
      disconnect() { this.els.clear(); }
    });
    try {
      const { target } = await start(Array.from({ length: 500 }, (_, i) => file(i + 1, `/h/Docs/d${i + 1}.pdf`)));
      await settle();
      const scroller = target.querySelector<HTMLElement>(".list-scroll")!;
      scroller.scrollTop = 200 * 27;
      scroller.dispatchEvent(new Event("scroll"));
      await settle();
      const rows = observers.find((o) => [...o.els].some((e) => e.getAttribute("role") === "option"))!;
      const drawn = [...rows.els];
      rows.cb(drawn.map((target) => ({ target, borderBoxSize: [{ blockSize: 40, inlineSize: 800 }] }) as unknown as ResizeObserverEntry), rows as unknown as ResizeObserver);
      await settle();
      // Every row above d201 now counts 13 px more (measured, or at the drawn rows' mean).
      expect(scroller.scrollTop).toBe(200 * 40);
      const first = target.querySelector('[role="option"]')!;
      const top = parseFloat(target.querySelector<HTMLElement>('.rows > [aria-hidden="true"]')!.style.height);
      expect(top).toBe((Number(first.getAttribute("aria-posinset")) - 1) * 40);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
