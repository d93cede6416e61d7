// The browse query and everything fetched with it.
import type { Api } from "./api";
import { storeValue, prefs } from "./storage";
import type { DateFilter, DateKind, DocKind, FileRecord, FolderNode, Hit, Query, Sort, YearNode } from "./types";

export const PAGE_SIZE = 500;

export interface BrowseQuery {
  kinds: DocKind[];
  date: DateFilter | null;
  dateKind: DateKind;
  folder: number | null;
  subdir: string | null;
  text: string | null;
  tag: number | null;
  auto: string | null;
  id: null;
  collapse: boolean;
  sort: Sort;
  limit: number | null;
  offset: number;
}

export const initialQuery = (dateKind: DateKind = prefs.dateKind()): BrowseQuery => ({
  kinds: [],
  date: null,
  dateKind,
  folder: null,
  subdir: null,
  text: null,
  tag: null,
  auto: null,
  id: null,
  collapse: true,
  sort: "DateNewest",
  limit: PAGE_SIZE,
  offset: 0,
});

type BrowseApi = Pick<Api, "listFiles" | "searchFiles" | "typeCounts" | "dateTree" | "folderTree" | "tagCounts" | "autoCounts">;

export class BrowseModel {
  query: BrowseQuery;
  files: FileRecord[] = [];
  snippets = new Map<number, string>();
  counts: [DocKind, number][] = [];
  tagCounts = new Map<number, number>();
  autoCounts = new Map<string, number>();
  tree: YearNode[] = [];
  folderTree: FolderNode[] = [];
  hasMore = false;
  // Counts from the time the page was loaded, so that it keeps growing for
  // the backend across reloads of the page.
  gen = Date.now() * 1000;
  sortChosen = false;
  onchange: () => void = () => {};
  #api: BrowseApi;
  #more: Promise<void> | null = null;
  #running: Promise<void> | null = null;  // the newest refresh, until it ends

  constructor(api: BrowseApi, dateKind?: DateKind) {
    this.#api = api;
    this.query = initialQuery(dateKind);
  }

  get sort(): Sort {
    return this.query.text !== null && !this.sortChosen ? "Relevance" : this.query.sort;
  }

  page(offset: number): Query {
    return { ...this.query, offset, limit: PAGE_SIZE, sort: this.sort };
  }

  #fetchPage(q: Query, gen: number): Promise<Hit[]> {
    if (q.text) return this.#api.searchFiles(q, PAGE_SIZE, gen);
    return this.#api.listFiles(q, gen).then((rows) => rows.map((file) => ({ file, snippet: "" })));
  }

  /** The answers of one generation; a newer generation's start drops them, failures included. */
  async #current<T>(gen: number, work: Promise<T>): Promise<T | null> {
    try {
      const out = await work;
      return gen === this.gen ? out : null;
    } catch (e) {
      if (gen !== this.gen) return null;
      throw e;
    }
  }

  refresh(): Promise<void> {
    const run = this.#refresh().finally(() => {
      if (this.#running === run) this.#running = null;
    });
    this.#running = run;
    return run;
  }

  /** A refresh, unless one started after generation `since`: that one is awaited instead. */
  refreshSince(since: number): Promise<void> {
    if (this.gen <= since) return this.refresh();
    // Its failure is for whoever started it to show.
    return (this.#running ?? Promise.resolve()).catch(() => undefined);
  }

  async #refresh(): Promise<void> {
    const gen = ++this.gen;
    const pageQuery = this.page(0);
    const countQuery: Query = { ...pageQuery, limit: null };
    const api = this.#api;
    const answers = await this.#current(gen, Promise.all([
      this.#fetchPage(pageQuery, gen),
      api.typeCounts(countQuery, gen),
      api.dateTree(countQuery, gen),
      api.folderTree(countQuery, gen),
      api.tagCounts(countQuery, gen),
      api.autoCounts(countQuery, gen),
    ]));
    if (answers === null) return;
    const [hits, counts, tree, folderTree, tagCounts, autoCounts] = answers;
    this.files = hits.map((h) => h.file);
    this.snippets = new Map(hits.filter((h) => h.snippet !== "").map((h) => [h.file.id, h.snippet]));
    this.counts = counts;
    this.tagCounts = new Map(tagCounts);
    this.autoCounts = new Map(autoCounts);
    this.tree = tree;
    this.folderTree = folderTree;
    this.hasMore = hits.length === PAGE_SIZE;
    this.onchange();
  }

  /** Appends the next page; a second call while one is loading joins it. */
  loadMore(): Promise<void> {
    if (!this.hasMore) return Promise.resolve();
    if (this.#more) return this.#more;
    const run = this.#loadMore().finally(() => {
      if (this.#more === run) this.#more = null;
    });
    this.#more = run;
    return run;
  }

  async #loadMore(): Promise<void> {
    const gen = this.gen;
    const hits = await this.#current(gen, this.#fetchPage(this.page(this.files.length), gen));
    if (hits === null) return;
    // The library can change between pages: a row already listed is not listed twice.
    const seen = new Set(this.files.map((f) => f.id));
    const fresh = hits.filter((h) => !seen.has(h.file.id) && seen.add(h.file.id));
    this.files = [...this.files, ...fresh.map((h) => h.file)];
    for (const h of fresh) if (h.snippet !== "") this.snippets.set(h.file.id, h.snippet);
    this.hasMore = hits.length === PAGE_SIZE;
    this.onchange();
  }

  #change(edit: (q: BrowseQuery) => void): Promise<void> {
    const q = { ...this.query };
    edit(q);
    this.query = q;
    return this.refresh();
  }

  setSort(s: Sort): Promise<void> {
    this.sortChosen = true;
    return this.#change((q) => (q.sort = s));
  }

  setText(t: string): Promise<void> {
    const trimmed = t.trim();
    return this.#change((q) => (q.text = trimmed === "" ? null : trimmed));
  }

  setDateKind(k: DateKind): Promise<void> {
    storeValue("browse.dateKind", k);
    return this.#change((q) => (q.dateKind = k));
  }

  toggleKind(k: DocKind): Promise<void> {
    return this.#change((q) => (q.kinds = q.kinds.length === 1 && q.kinds[0] === k ? [] : [k]));
  }

  setDate(d: DateFilter | null): Promise<void> {
    return this.#change((q) => (q.date = d));
  }

  clearKinds(): Promise<void> {
    return this.#change((q) => (q.kinds = []));
  }

  setAuto(key: string | null): Promise<void> {
    return this.#change((q) => (q.auto = key));
  }

  setTag(id: number | null): Promise<void> {
    return this.#change((q) => (q.tag = id));
  }

  setFolder(id: number | null, subdir: string | null = null): Promise<void> {
    return this.#change((q) => {
      q.folder = id;
      q.subdir = id === null ? null : subdir;
    });
  }

  clearFilters(): Promise<void> {
    return this.#change((q) => {
      q.kinds = [];
      q.date = null;
      q.folder = null;
      q.subdir = null;
      q.tag = null;
      q.auto = null;
      q.text = null;
    });
  }

  /** Clears the folder filter when it names that folder; does not refresh. */
  dropFolderFilter(folderId: number): boolean {
    if (this.query.folder !== folderId) return false;
    this.query = { ...this.query, folder: null, subdir: null };
    return true;
  }

  /** Drops filters on things that no longer exist; true when one was dropped. */
  pruneFilters(tagIds: number[], categoryIds: string[], folderIds: number[]): boolean {
    const q = { ...this.query };
    let changed = false;
    if (q.tag !== null && !tagIds.includes(q.tag)) {
      q.tag = null;
      changed = true;
    }
    if (q.auto !== null && !categoryIds.includes(q.auto)) {
      q.auto = null;
      changed = true;
    }
    if (q.folder !== null && !folderIds.includes(q.folder)) {
      q.folder = null;
      q.subdir = null;
      changed = true;
    }
    if (changed) this.query = q;
    return changed;
  }
}
