import { afterEach, describe, expect, it, vi } from "vitest";
import { BrowseModel, PAGE_SIZE } from "./browse";
import type { FileRecord, Hit, Query } from "./types";

const file = (id: number): FileRecord => ({
  id,
  path: `/h/doc${id}.pdf`,
  size: id,
  kind: "Pdf",
  created: null,
  modified: 1_700_000_000 + id,
  hash: null,
  state: "Ok",
  extract: "Ok",
  title: null,
  pages: null,
  copies: 1,
});
const range = (from: number, n: number) => Array.from({ length: n }, (_, i) => file(from + i));

interface Pending<T> {
  q: Query;
  limit?: number;
  gen?: number;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}

/** An api whose answers the test releases one by one. */
class ControlledApi {
  lists: Pending<FileRecord[]>[] = [];
  searches: Pending<Hit[]>[] = [];
  countQueries: { cmd: string; q: Query }[] = [];
  failCounts = false;
  #defer<T>(into: Pending<T>[], q: Query, limit?: number, gen?: number): Promise<T> {
    return new Promise<T>((resolve, reject) => into.push({ q, limit, gen, resolve, reject }));
  }
  listFiles = (q: Query, gen?: number) => this.#defer(this.lists, q, undefined, gen);
  searchFiles = (q: Query, limit: number, gen?: number) => this.#defer(this.searches, q, limit, gen);
  #count =
    <T>(cmd: string, value: T) =>
    (q: Query) => {
      this.countQueries.push({ cmd, q });
      return this.failCounts && cmd === "tag_counts" ? Promise.reject({ message: "The library could not be used: busy" }) : Promise.resolve(value);
    };
  typeCounts = this.#count("type_counts", [["Pdf", 3]] as [never, number][]);
  dateTree = this.#count("date_tree", [{ year: 2024, count: 3, months: [] }]);
  folderTree = this.#count("folder_tree", []);
  tagCounts = this.#count("tag_counts", [[7, 2]] as [number, number][]);
  autoCounts = this.#count("auto_counts", [["invoice", 1]] as [string, number][]);
}

function setUp() {
  const api = new ControlledApi();
  const m = new BrowseModel(api as never, "Modified");
  const changes = vi.fn();
  m.onchange = changes;
  return { api, m, changes };
}

const ids = (m: BrowseModel) => m.files.map((f) => f.id);

afterEach(() => localStorage.clear());

describe("BrowseModel refresh", () => {
  it("sends each refresh's generation and drops the failure of one a newer refresh stopped", async () => {
    const { api, m } = setUp();
    const first = m.refresh();
    const second = m.refresh();
    await Promise.resolve();
    expect(api.lists).toHaveLength(2);
    expect(api.lists[0].gen).toBeGreaterThan(0);
    expect(api.lists[1].gen).toBe(api.lists[0].gen! + 1);
    api.lists[0].reject({ message: "Tavix could not finish the search: interrupted" });
    await expect(first).resolves.toBeUndefined();
    api.lists[1].resolve(range(1, 3));
    await second;
    expect(ids(m)).toEqual([1, 2, 3]);
    // The current generation's failure still reaches the caller.
    const third = m.refresh();
    await Promise.resolve();
    api.lists[2].reject({ message: "The library could not be used: busy" });
    await expect(third).rejects.toMatchObject({ message: "The library could not be used: busy" });
  });

  it("starts collapsed, newest first, 500 a page, and fetches the page and five counts together", async () => {
    const { api, m, changes } = setUp();
    const done = m.refresh();
    await Promise.resolve();
    expect(api.lists).toHaveLength(1);
    expect(api.lists[0].q).toMatchObject({ collapse: true, sort: "DateNewest", limit: PAGE_SIZE, offset: 0, text: null });
    expect(api.countQueries.map((c) => c.cmd)).toEqual(["type_counts", "date_tree", "folder_tree", "tag_counts", "auto_counts"]);
    for (const c of api.countQueries) expect(c.q).toEqual({ ...api.lists[0].q, limit: null });
    api.lists[0].resolve(range(1, 3));
    await done;
    expect(ids(m)).toEqual([1, 2, 3]);
    expect(m.counts).toEqual([["Pdf", 3]]);
    expect(m.tagCounts.get(7)).toBe(2);
    expect(m.autoCounts.get("invoice")).toBe(1);
    expect(m.tree).toHaveLength(1);
    expect(m.hasMore).toBe(false);
    expect(m.snippets.size).toBe(0);
    expect(changes).toHaveBeenCalledTimes(1);
  });

  it("drops an answer that a newer reload overtook", async () => {
    const { api, m, changes } = setUp();
    const first = m.refresh();
    const second = m.refresh();
    await Promise.resolve();
    api.lists[1].resolve(range(10, 1));
    await second;
    api.lists[0].resolve(range(1, 2));
    await first;
    expect(ids(m)).toEqual([10]);
    expect(changes).toHaveBeenCalledTimes(1);
  });

  it("replaces nothing when any request fails", async () => {
    const { api, m } = setUp();
    const first = m.refresh();
    await Promise.resolve();
    api.lists[0].resolve(range(1, 2));
    await first;
    api.failCounts = true;
    const second = m.refresh();
    await Promise.resolve();
    api.lists[1].resolve(range(50, 5));
    await expect(second).rejects.toEqual({ message: "The library could not be used: busy" });
    expect(ids(m)).toEqual([1, 2]);
  });

  it("searches with text, with snippets, and sorts by relevance until a sort is chosen", async () => {
    const { api, m } = setUp();
    const typed = m.setText("  tax  ");
    await Promise.resolve();
    expect(api.lists).toHaveLength(0);
    expect(api.searches[0].q).toMatchObject({ text: "tax", sort: "Relevance" });
    expect(api.searches[0].limit).toBe(PAGE_SIZE);
    expect(api.countQueries[0].q.sort).toBe("Relevance");
    api.searches[0].resolve([
      { file: file(1), snippet: "the \u0001tax\u0002 form" },
      { file: file(2), snippet: "" },
    ]);
    await typed;
    expect([...m.snippets]).toEqual([[1, "the \u0001tax\u0002 form"]]);

    const sorted = m.setSort("SizeLargest");
    await Promise.resolve();
    expect(api.searches[1].q.sort).toBe("SizeLargest");
    api.searches[1].resolve([]);
    await sorted;
    const cleared = m.setText("   ");
    await Promise.resolve();
    expect(m.query.text).toBeNull();
    expect(api.lists[0].q).toMatchObject({ text: null, sort: "SizeLargest" });
    api.lists[0].resolve([]);
    await cleared;
    const again = m.setText("invoice");
    await Promise.resolve();
    expect(api.searches[2].q.sort).toBe("SizeLargest");
    api.searches[2].resolve([]);
    await again;
  });
});

describe("BrowseModel show more", () => {
  async function fullPage() {
    const s = setUp();
    const r = s.m.refresh();
    await Promise.resolve();
    s.api.lists[0].resolve(range(1, PAGE_SIZE));
    await r;
    return s;
  }

  it("asks for the next offset and stops when a page is not full", async () => {
    const { api, m } = await fullPage();
    expect(m.hasMore).toBe(true);
    const more = m.loadMore();
    await Promise.resolve();
    expect(api.lists[1].q).toMatchObject({ offset: PAGE_SIZE, limit: PAGE_SIZE });
    expect(api.countQueries).toHaveLength(5);
    api.lists[1].resolve([]);
    await more;
    expect(m.hasMore).toBe(false);
    expect(m.files).toHaveLength(PAGE_SIZE);
    await m.loadMore();
    expect(api.lists).toHaveLength(2);
  });

  it("a second Show more while a page loads lists no row twice", async () => {
    const { api, m } = await fullPage();
    const a = m.loadMore();
    const b = m.loadMore();
    await Promise.resolve();
    expect(api.lists).toHaveLength(2);
    api.lists[1].resolve(range(PAGE_SIZE + 1, 10));
    await Promise.all([a, b]);
    expect(new Set(ids(m)).size).toBe(m.files.length);
    expect(m.files).toHaveLength(PAGE_SIZE + 10);
  });

  it("skips rows already listed when the library changed between pages", async () => {
    const { api, m } = await fullPage();
    const more = m.loadMore();
    await Promise.resolve();
    // a new document shifted the order: the last two rows of page one come again
    api.lists[1].resolve([file(PAGE_SIZE - 1), file(PAGE_SIZE), ...range(PAGE_SIZE + 1, 3)]);
    await more;
    expect(ids(m).slice(-5)).toEqual([PAGE_SIZE - 1, PAGE_SIZE, PAGE_SIZE + 1, PAGE_SIZE + 2, PAGE_SIZE + 3]);
    expect(new Set(ids(m)).size).toBe(m.files.length);
  });

  it("a reload voids a page that is still loading", async () => {
    const { api, m } = await fullPage();
    const more = m.loadMore();
    const reload = m.refresh();
    await Promise.resolve();
    api.lists[1].resolve(range(9000, 5));
    await more;
    expect(m.files).toHaveLength(PAGE_SIZE);
    api.lists[2].resolve(range(1, 2));
    await reload;
    expect(ids(m)).toEqual([1, 2]);
  });
});

describe("BrowseModel filters", () => {
  const settle = async (m: BrowseModel, api: ControlledApi, change: () => Promise<void>) => {
    const p = change();
    await Promise.resolve();
    api.lists.at(-1)?.resolve([]);
    await p;
  };

  it("keeps at most one type and toggles it off", async () => {
    const { api, m } = setUp();
    await settle(m, api, () => m.toggleKind("Pdf"));
    expect(m.query.kinds).toEqual(["Pdf"]);
    await settle(m, api, () => m.toggleKind("Word"));
    expect(m.query.kinds).toEqual(["Word"]);
    await settle(m, api, () => m.toggleKind("Word"));
    expect(m.query.kinds).toEqual([]);
    expect(api.lists.at(-1)?.q.kinds).toEqual([]);
  });

  it("clears the nested folder with the folder and clears everything at once", async () => {
    const { api, m } = setUp();
    await settle(m, api, () => m.setFolder(3, "/h/Docs/2024"));
    expect([m.query.folder, m.query.subdir]).toEqual([3, "/h/Docs/2024"]);
    await settle(m, api, () => m.setFolder(null, "/h/Docs/2024"));
    expect([m.query.folder, m.query.subdir]).toEqual([null, null]);
    await settle(m, api, () => m.setTag(7));
    await settle(m, api, () => m.setAuto("invoice"));
    await settle(m, api, () => m.setDate({ year: 2024, month: 3, day: null }));
    await settle(m, api, () => m.setFolder(3));
    const before = api.lists.length;
    await settle(m, api, () => m.clearFilters());
    expect(api.lists.length).toBe(before + 1);
    expect(m.query).toMatchObject({ kinds: [], date: null, folder: null, subdir: null, tag: null, auto: null, text: null });
  });

  it("stores the date kind", async () => {
    const { api, m } = setUp();
    await settle(m, api, () => m.setDateKind("Created"));
    expect(localStorage.getItem("browse.dateKind")).toBe('"Created"');
    expect(api.lists.at(-1)?.q.dateKind).toBe("Created");
  });

  it("prunes filters on things that are gone, without a reload", () => {
    const { api, m } = setUp();
    m.query = { ...m.query, tag: 7, auto: "invoice", folder: 3, subdir: "/h/Docs/a" };
    expect(m.pruneFilters([7], ["invoice"], [3])).toBe(false);
    expect(m.pruneFilters([8], ["invoice"], [4])).toBe(true);
    expect(m.query).toMatchObject({ tag: null, auto: "invoice", folder: null, subdir: null });
    expect(m.pruneFilters([], [], [])).toBe(true);
    expect(m.query.auto).toBeNull();
    expect(api.lists).toHaveLength(0);
  });
});
