// State and actions of the main window.
import { untrack } from "svelte";
import { api as realApi, errorText, type Api } from "./api";
import { BrowseModel, initialQuery, type BrowseQuery } from "./browse";
import { canFree, freeSpaceNotice, rowMenuGroups } from "./details";
import { emit as realEmit, invoke, listen as realListen, type Unlisten } from "./bridge";
import { MenuSync, isMac, menuSpec, type MenuItemSpec, type MenuPoint, type MenuSpec, type NativeMenuApi, type Tab } from "./menu";
import { NoticeStore, notices as sharedNotices, withErrorNotice } from "./notices.svelte";
import { RELOADED_NOTICE, takeReloaded } from "./reloaded";
import { parseViewerShow } from "./viewer";
import { EchoGuard, fieldEditCommand, matchShortcut, isEditable, type KeyPress } from "./shortcuts";
import { prefs, storeValue, type ViewerMode } from "./storage";
import { buildUsage, USAGE_LIMIT, type TagUsage } from "./tags";
import {
  initialActivity, initialAnalysis, type ActivityStatus, type AnalysisStatus, type AutoCategory,
  type CloudFile, type DocKind, type FileRecord, type FolderInfo, type FolderNode, type Sort, type TagInfo, type UndoEvent,
  type UndoState, type YearNode,
} from "./types";

/** What the browse screen lends to the full reload. */
export interface BrowseHooks {
  /** Drops filters on what no longer exists; true when the query changed. */
  prune(tagIds: number[], categoryIds: string[], folderIds: number[]): boolean;
  /** The newest refresh so far, to tell the refreshes started after now. */
  generation(): number;
  /**
   * A refresh of the list; with `since`, none when a refresh started after
   * that generation (the user typed meanwhile): it reads a library as new,
   * and starting another would only supersede it. That one is awaited.
   */
  refresh(since?: number): Promise<void>;
}

/** What the preview and details screens lend to the menu actions. */
export interface ScreenHooks {
  preview?: () => void;
  freeSpace?: () => void;
  /** The row context menu, for the selection as it now is. */
  rowMenu?: (at?: MenuPoint) => void;
  viewerShow?: (file: FileRecord, follow: boolean) => void;
}

export interface ViewerDoc {
  file: { id: number; kind: string; path: string };
  query: string;
}

export interface MainDeps {
  api: Api;
  notices: NoticeStore;
  listen: <T>(event: string, handler: (payload: T) => void) => Promise<Unlisten>;
  emit: (event: string, payload?: unknown) => Promise<void>;
  loadMenu: () => Promise<NativeMenuApi>;
  closeWindow: () => Promise<unknown>;
  now: () => number;
  userAgent: string;
  document: Document;
  /** The page was loaded again after its window's page had stopped. */
  reloaded: boolean;
}

/** The least time from one reload for library changes to the next. */
export const RELOAD_GAP_MS = 500;

const defaultDeps = (): MainDeps => ({
  api: realApi,
  notices: sharedNotices,
  listen: realListen,
  emit: realEmit,
  loadMenu: () => import("./native-menu").then((m) => m.nativeMenu),
  closeWindow: () => invoke("plugin:window|close"),
  now: () => Date.now(),
  userAgent: typeof navigator !== "undefined" ? navigator.userAgent : "",
  document,
  reloaded: takeReloaded(),
});

export const TABS: { id: Tab; label: string; tip: string }[] = [
  { id: "browse", label: "Browse", tip: "Browse and search your documents" },
  {
    id: "cleanup",
    label: "Clean up",
    tip: "Look after your library: find identical copies of a document and move the extras to the bin",
  },
  { id: "settings", label: "Settings", tip: "Choose which folders Tavix watches and switch Auto tags on or off" },
];

export interface BrowseView {
  query: BrowseQuery;
  files: FileRecord[];
  snippets: Map<number, string>;
  counts: [DocKind, number][];
  tagCounts: Map<number, number>;
  autoCounts: Map<string, number>;
  tree: YearNode[];
  folderTree: FolderNode[];
  hasMore: boolean;
  sort: Sort;
}

function viewOf(m: BrowseModel): BrowseView {
  return {
    query: { ...m.query },
    files: m.files,
    snippets: m.snippets,
    counts: m.counts,
    tagCounts: m.tagCounts,
    autoCounts: m.autoCounts,
    tree: m.tree,
    folderTree: m.folderTree,
    hasMore: m.hasMore,
    sort: m.sort,
  };
}

const emptyView = (): BrowseView => ({
  query: initialQuery("Modified"),
  files: [],
  snippets: new Map(),
  counts: [],
  tagCounts: new Map(),
  autoCounts: new Map(),
  tree: [],
  folderTree: [],
  hasMore: false,
  sort: "DateNewest",
});

export class MainApp {
  readonly deps: MainDeps;
  readonly mac: boolean;

  tab = $state<Tab>("browse");
  folders = $state.raw<FolderInfo[]>([]);
  loaded = $state(false);
  tags = $state<TagInfo[]>([]);
  categories = $state<AutoCategory[]>([]);
  analysis = $state<AnalysisStatus>(initialAnalysis());
  activity = $state<ActivityStatus>(initialActivity());
  undoState = $state<UndoState>({ undo: null, redo: null });
  selection = $state<number[]>([]);
  rows = $state.raw<FileRecord[]>([]);
  reloads = $state(0);
  settingsPage = $state(prefs.settingsPage());
  welcomed = $state(prefs.welcomed());
  viewerMode = $state<ViewerMode>(prefs.viewerMode());
  processingOpen = $state(false);
  addFoldersOpen = $state(false);
  viewerOpen = $state(false);
  viewerDoc = $state<ViewerDoc | null>(null);
  overlayOpen = $state(false);

  /** Manual tags over the first selected documents. */
  usage = $state.raw<TagUsage[]>([]);
  autoTags = $state.raw<string[]>([]);
  cloud = $state.raw<Map<number, CloudFile>>(new Map());
  currentCloud = $state.raw<CloudFile | null>(null);

  /** What the browse model last fetched, copied for the view. */
  view = $state.raw<BrowseView>(emptyView());
  anchor = $state<number | null>(null);
  searchText = $state("");
  readonly model: BrowseModel;
  browse: BrowseHooks | null = null;
  screens: ScreenHooks = {};

  #guard = new EchoGuard();
  #menu: MenuSync;
  #unlisten: Unlisten[] = [];
  #stopped = false;
  #stopEffects: (() => void) | null = null;
  #usageRun = 0;
  #cloudRun = 0;
  #autoRun = 0;
  /** Paths of every row seen, so a removed folder can take its documents out of the selection. */
  #paths = new Map<number, string>();
  #changeReload: Promise<void> | null = null;
  #changedAgain = false;

  constructor(deps: Partial<MainDeps> = {}) {
    this.deps = { ...defaultDeps(), ...deps };
    this.mac = isMac(this.deps.userAgent);
    this.#menu = new MenuSync(this.deps.loadMenu, (id) => this.menuAction(id));
    const model = new BrowseModel(this.deps.api);
    this.model = model;
    this.view = viewOf(model);
    model.onchange = () => {
      this.view = viewOf(model);
      this.rows = model.files;
      for (const f of model.files) this.#paths.set(f.id, f.path);
    };
    this.screens = {
      preview: () => this.preview(),
      freeSpace: () => void this.freeSpace(),
      rowMenu: (at) => void this.popupMenu(rowMenuGroups(this.canFreeSpace), at),
    };
    this.browse = {
      prune: (tags, categories, folders) => {
        if (!model.pruneFilters(tags, categories, folders)) return false;
        this.view = viewOf(model);
        return true;
      },
      generation: () => model.gen,
      refresh: (since) => (since === undefined ? model.refresh() : model.refreshSince(since)),
    };
  }

  /** Runs a change of the browse query the way the user's changes run. */
  browseChange(change: (m: BrowseModel) => Promise<void>): Promise<void | undefined> {
    const run = change(this.model);
    this.view = viewOf(this.model);
    return withErrorNotice(run, this.deps.notices);
  }

  get current(): FileRecord | null {
    const last = this.selection[this.selection.length - 1];
    if (last === undefined) return null;
    return this.rows.find((r) => r.id === last) ?? null;
  }

  get canFreeSpace(): boolean {
    return canFree(this.selection, this.cloud);
  }

  get searchQuery(): string {
    return this.model.query.text ?? "";
  }

  get hasFolders(): boolean {
    return this.folders.length > 0;
  }

  get showWelcome(): boolean {
    return this.loaded && this.folders.length === 0 && !this.welcomed;
  }

  get spec(): MenuSpec[] {
    return menuSpec({
      tab: this.tab,
      undoLabel: this.undoState.undo,
      redoLabel: this.undoState.redo,
      hasSelection: this.current !== null,
      canFreeSpace: this.canFreeSpace,
      hasFolders: this.hasFolders,
      mac: this.mac,
    });
  }

  syncMenu(): Promise<void> {
    return this.#menu.sync(this.spec, this.mac);
  }

  popupMenu(groups: MenuItemSpec[][], at?: MenuPoint): Promise<void> {
    return this.#menu.popup(groups, at).catch(() => undefined);
  }

  /** The full reload; a failing step stops it and the failure propagates. */
  async reloadAll(): Promise<void> {
    const { api } = this.deps;
    const since = this.browse?.generation();
    this.folders = await api.listFolders();
    this.loaded = true;
    this.tags = await api.listTags();
    this.categories = await api.autoCategories();
    const pruned = this.browse?.prune(
      this.tags.map((t) => t.id),
      this.categories.map((c) => c.id),
      this.folders.map((f) => f.id),
    );
    this.analysis = await api.analysisStatus();
    this.undoState = await api.undoState();
    this.reloads += 1;
    await this.browse?.refresh(pruned ? undefined : since);
  }

  reload(): Promise<void | undefined> {
    return withErrorNotice(this.reloadAll(), this.deps.notices);
  }

  /**
   * The reload for "library-changed". Reading a big library sends it every
   * 100 documents, more often than a reload ends: one reload runs at a time,
   * and the changes that come meanwhile make one more after it, begun at the
   * earliest RELOAD_GAP_MS after the one before began. Back to back, the
   * reloads' queries kept the read connections busy beside the reading.
   */
  libraryChanged(): Promise<void> {
    if (this.#changeReload) {
      this.#changedAgain = true;
      return this.#changeReload;
    }
    const run = (async () => {
      do {
        this.#changedAgain = false;
        const began = this.deps.now();
        await this.reload();
        const wait = began + RELOAD_GAP_MS - this.deps.now();
        if (this.#changedAgain && !this.#stopped && wait > 0) await new Promise((r) => setTimeout(r, wait));
      } while (this.#changedAgain && !this.#stopped);
    })().finally(() => {
      this.#changeReload = null;
    });
    this.#changeReload = run;
    return run;
  }

  async libraryUndo(redo: boolean): Promise<void> {
    const { api, notices } = this.deps;
    notices.dismiss("undo");
    await withErrorNotice(redo ? api.redo() : api.undo(), notices);
    await this.reload();
  }

  skipWelcome(): void {
    this.welcomed = true;
    storeValue("welcomed", true);
  }

  setSettingsPage(page: string): void {
    this.settingsPage = page;
    storeValue("settings.page", page);
  }

  /** Tag usage of the first selected documents; any failure leaves none. */
  async loadUsage(): Promise<void> {
    const run = ++this.#usageRun;
    const ids = this.selection.slice(0, USAGE_LIMIT);
    const tags = this.tags;
    if (ids.length === 0) {
      this.usage = [];
      return;
    }
    let usage: TagUsage[] = [];
    try {
      const answers = await Promise.all(ids.map((id) => this.deps.api.tagsOf(id)));
      usage = buildUsage(tags, answers);
    } catch {
      usage = [];
    }
    if (run === this.#usageRun) this.usage = usage;
  }

  /** Cloud states of the loaded rows; only the newest call counts, a failure keeps the old map. */
  async loadCloud(): Promise<void> {
    const run = ++this.#cloudRun;
    const ids = this.rows.map((r) => r.id);
    if (ids.length === 0) {
      this.cloud = new Map();
      return;
    }
    try {
      const answer = await this.deps.api.cloudStatus(ids);
      if (run === this.#cloudRun) this.cloud = new Map(answer.map((c) => [c.id, c]));
    } catch {
      // the marks stay as they were
    }
  }

  async loadCurrentCloud(): Promise<void> {
    const id = this.current?.id;
    if (id === undefined) {
      this.currentCloud = null;
      return;
    }
    let state: CloudFile | null = null;
    try {
      state = (await this.deps.api.cloudStatus([id]))[0] ?? null;
    } catch {
      state = null;
    }
    if (this.current?.id === id) this.currentCloud = state;
  }

  async loadAutoTags(): Promise<void> {
    const run = ++this.#autoRun;
    const id = this.current?.id;
    let names: string[] = [];
    if (id !== undefined) {
      try {
        names = await this.deps.api.autoTagsOf(id);
      } catch {
        names = [];
      }
    }
    if (run === this.#autoRun) this.autoTags = names;
  }

  /** Puts the tag of that name on the whole selection. */
  tagSelection(name: string): Promise<unknown> {
    return withErrorNotice(this.deps.api.tagFilesAs([...this.selection], name), this.deps.notices);
  }

  untagSelection(tag: number): Promise<unknown> {
    return withErrorNotice(this.deps.api.untagFiles([...this.selection], tag), this.deps.notices);
  }

  renameTag(id: number, name: string): Promise<unknown> {
    return withErrorNotice(this.deps.api.renameTag(id, name), this.deps.notices);
  }

  deleteTag(id: number): Promise<unknown> {
    return withErrorNotice(this.deps.api.deleteTag(id), this.deps.notices);
  }

  async freeSpace(): Promise<void> {
    if (!this.canFreeSpace) return;
    const { api, notices } = this.deps;
    const report = await withErrorNotice(api.freeSpace([...this.selection]), notices);
    if (report === undefined) return;
    notices.show(freeSpaceNotice(report));
    setTimeout(() => {
      if (!this.#stopped) void this.loadCloud();
    }, 2500);
  }

  /** The preview action: the viewer window or the overlay, after the preference. */
  preview(): void {
    const doc = this.current;
    if (!doc) return;
    if (this.viewerMode === "popout") void this.popOut(doc);
    else this.overlayOpen = true;
  }

  async popOut(doc: FileRecord): Promise<void> {
    const sent: ViewerDoc = { file: { id: doc.id, kind: doc.kind, path: doc.path }, query: this.searchQuery };
    this.viewerDoc = sent;
    this.viewerOpen = true;
    this.overlayOpen = false;
    try {
      await this.deps.api.openViewerWindow();
    } catch (e) {
      this.viewerOpen = false;
      this.deps.notices.show({ key: "viewer", kind: "problem", text: errorText(e) });
      return;
    }
    this.deps.emit("viewer-show", { ...sent, follow: false }).catch(() => undefined);
  }

  /** While the viewer is open it follows the current document. */
  followCurrent(): void {
    if (!this.viewerOpen) return;
    const doc = this.current;
    if (!doc || doc.id === this.viewerDoc?.file.id) return;
    const sent: ViewerDoc = { file: { id: doc.id, kind: doc.kind, path: doc.path }, query: this.searchQuery };
    this.viewerDoc = sent;
    this.deps.emit("viewer-show", { ...sent, follow: true }).catch(() => undefined);
  }

  setViewerMode(mode: ViewerMode): void {
    this.viewerMode = mode;
    storeValue("viewerMode", mode);
  }

  /** Removes a library folder; a failure propagates to the caller. */
  async removeFolder(folder: FolderInfo): Promise<void> {
    await this.deps.api.removeFolder(folder.id);
    this.model.dropFolderFilter(folder.id);
    this.view = viewOf(this.model);
    // Its documents are gone from the library: tagging them would only fail.
    const gone = (id: number) => {
      const path = this.#paths.get(id);
      return path !== undefined && path.startsWith(`${folder.path.replace(/[/\\]+$/, "")}/`);
    };
    if (this.selection.some(gone)) {
      this.selection = this.selection.filter((id) => !gone(id));
      if (this.anchor !== null && gone(this.anchor)) this.anchor = null;
    }
    await this.reloadAll();
  }

  /** The data that follows the selection, the rows and the reloads. */
  #watch(): () => void {
    return $effect.root(() => {
      $effect(() => {
        void this.selection;
        void this.tags;
        void this.reloads;
        untrack(() => void this.loadUsage());
      });
      $effect(() => {
        void this.rows;
        untrack(() => void this.loadCloud());
      });
      $effect(() => {
        void this.current?.id;
        untrack(() => void this.loadCurrentCloud());
      });
      $effect(() => {
        void this.current?.id;
        void this.reloads;
        untrack(() => void this.loadAutoTags());
      });
      $effect(() => {
        void this.current?.id;
        void this.viewerOpen;
        untrack(() => this.followCurrent());
      });
    });
  }

  /** One handler for the native menu, the keyboard and the context menu. */
  menuAction(id: string, fromNativeMenu = true): void {
    if (fromNativeMenu && this.#guard.isEcho(id, this.deps.now())) return;
    const { api, notices } = this.deps;
    const doc = this.current;
    switch (id) {
      case "add-folder":
        this.addFoldersOpen = true;
        break;
      case "exit":
        this.deps.closeWindow().catch(() => undefined);
        break;
      case "undo":
      case "redo":
        if (isEditable(this.deps.document.activeElement)) {
          this.deps.document.execCommand(id);
        } else {
          void this.libraryUndo(id === "redo");
        }
        break;
      case "preview":
        if (doc) this.screens.preview?.();
        break;
      case "open-file":
        if (doc) void withErrorNotice(api.openFile(doc.id), notices);
        break;
      case "show-in-folder":
        if (doc) void withErrorNotice(api.showInFolder(doc.id), notices);
        break;
      case "copy-file":
        if (doc) void withErrorNotice(api.copyFile(doc.id), notices);
        break;
      case "copy-path":
        if (doc) void withErrorNotice(api.copyPath(doc.id), notices);
        break;
      case "free-space":
        this.screens.freeSpace?.();
        break;
      case "go-browse":
        this.tab = "browse";
        break;
      case "go-cleanup":
        this.tab = "cleanup";
        break;
      case "go-settings":
        this.tab = "settings";
        break;
      case "find":
        this.tab = "browse";
        // let the browse screen appear before focusing its search box
        setTimeout(() => {
          this.deps.document.querySelector<HTMLInputElement>('input[type="search"]')?.focus();
        }, 0);
        break;
      case "about":
        this.tab = "settings";
        this.setSettingsPage("about");
        break;
    }
  }

  /** A key press in the main window; true when a shortcut took it. */
  onKey(e: KeyPress & { preventDefault(): void }): boolean {
    const edit = fieldEditCommand(e, this.mac);
    if (edit !== null) {
      e.preventDefault();
      this.#guard.record(edit, this.deps.now());
      this.deps.document.execCommand(edit);
      return true;
    }
    const id = matchShortcut(e, this.spec, this.mac);
    if (id === null) return false;
    e.preventDefault();
    this.#guard.record(id, this.deps.now());
    this.menuAction(id, false);
    return true;
  }

  onUndoEvent(ev: UndoEvent): void {
    const { notices } = this.deps;
    this.undoState = ev.state;
    if (ev.note && ev.what === "done") {
      notices.show({
        key: "undo",
        kind: "info",
        text: ev.label,
        action: { label: "Undo", tip: `Take back: ${ev.label}`, run: () => void this.libraryUndo(false) },
      });
    } else if (ev.what === "undone" || ev.what === "redone") {
      notices.show({ key: "undo", kind: "info", text: `${ev.what === "undone" ? "Undid" : "Redid"}: ${ev.label}` });
    }
    void this.reload();
  }

  /** Starts the first reload and the six listeners (one more on a reloaded page). */
  async start(): Promise<void> {
    const { listen, api } = this.deps;
    // Everything shown comes from the backend, so the first reload makes a
    // reloaded page whole again.
    if (this.deps.reloaded) this.deps.notices.show({ ...RELOADED_NOTICE });
    void this.reload();
    if (!this.#stopEffects) this.#stopEffects = this.#watch();
    const on = async <T>(event: string, handler: (payload: T) => void) => {
      try {
        const un = await listen<T>(event, handler);
        // the page may have gone while the listener was being registered
        if (this.#stopped) un();
        else this.#unlisten.push(un);
      } catch {
        // without the desktop program there is nothing to hear
      }
    };
    await on("library-changed", () => void this.libraryChanged());
    await on("viewer-ready", () => {
      const doc = this.viewerDoc;
      if (doc) this.deps.emit("viewer-show", { ...doc, follow: false }).catch(() => undefined);
    });
    await on("viewer-closed", () => {
      this.viewerOpen = false;
      this.viewerDoc = null;
    });
    await on<AnalysisStatus>("analysis-progress", (s) => {
      this.analysis = s;
    });
    await on<ActivityStatus>("activity-progress", (s) => {
      this.activity = s;
    });
    api.activityStatus().then(
      (s) => {
        this.activity = s;
      },
      () => undefined,
    );
    await on<UndoEvent>("undo-event", (ev) => this.onUndoEvent(ev));
    if (this.deps.reloaded) {
      // A viewer window that outlived the old page says what it shows, and
      // follows the selection again.
      await on<unknown>("viewer-showing", (p) => {
        const shown = parseViewerShow(p);
        if (!shown || this.#stopped) return;
        this.viewerDoc = { file: shown.file, query: shown.query };
        this.viewerOpen = true;
      });
      this.deps.emit("main-ready").catch(() => undefined);
    }
  }

  stop(): void {
    if (this.#stopped) return;
    this.#stopped = true;
    this.#stopEffects?.();
    this.#stopEffects = null;
    for (const un of this.#unlisten) un();
    this.#unlisten = [];
    if (this.viewerOpen) this.deps.emit("viewer-close").catch(() => undefined);
  }
}
