import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MainApp, RELOAD_GAP_MS, type MainDeps } from "./app.svelte";
import { api, type Api } from "./api";
import { setBridge } from "./bridge";
import { NoticeStore } from "./notices.svelte";
import { FakeBridge, fakeApi, flush } from "../testing/fakes";
import type { NativeMenuApi } from "./menu";

afterEach(() => {
  setBridge(null);
  localStorage.clear();
  vi.useRealTimers();
});

describe("the command layer", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge();
    setBridge(bridge);
  });

  const q = { text: "tax", sort: "Relevance" as const };
  it.each<[string, (a: Api) => Promise<unknown>, string, Record<string, unknown>]>([
    ["listFolders", (a) => a.listFolders(), "list_folders", {}],
    ["folderTree", (a) => a.folderTree(q), "folder_tree", { q }],
    ["addFolder", (a) => a.addFolder("/home/a", false), "add_folder", { path: "/home/a", fetchCloud: false }],
    ["searchFiles", (a) => a.searchFiles(q, 200), "search_files", { q, limit: 200 }],
    ["cloudStatus", (a) => a.cloudStatus([1, 2]), "cloud_status", { ids: [1, 2] }],
    ["setFetchCloud", (a) => a.setFetchCloud(4, true), "set_fetch_cloud", { id: 4, fetch: true }],
    ["setAnalysis", (a) => a.setAnalysis(true), "set_analysis", { enabled: true }],
    ["renameTag", (a) => a.renameTag(3, "Tax"), "rename_tag", { id: 3, name: "Tax" }],
    ["tagFilesAs", (a) => a.tagFilesAs([5], "Tax"), "tag_files_as", { ids: [5], name: "Tax" }],
    ["untagFiles", (a) => a.untagFiles([5, 6], 3), "untag_files", { ids: [5, 6], tag: 3 }],
    ["removeDuplicates", (a) => a.removeDuplicates([9]), "remove_duplicates", { ids: [9] }],
    ["openViewerWindow", (a) => a.openViewerWindow(), "open_viewer_window", {}],
    ["undo", (a) => a.undo(), "undo", {}],
  ])("%s sends its command with its keys", async (_name, call, cmd, args) => {
    await call(api);
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it("has one function for each command but create_tag", () => {
    expect(Object.keys(api)).toHaveLength(44);
    expect(Object.keys(api)).not.toContain("createTag");
  });

  it("passes a failure on unchanged", async () => {
    bridge.answers.set("open_file", () => {
      throw { message: "That document is no longer in the library." };
    });
    await expect(api.openFile(1)).rejects.toEqual({ message: "That document is no longer in the library." });
  });
});

function setUp(over: Partial<Record<keyof Api, (...a: never[]) => unknown>> = {}, more: Partial<MainDeps> = {}) {
  const bridge = new FakeBridge();
  const calls: string[] = [];
  const record = <T>(name: string, value: T) => () => {
    calls.push(name);
    return value;
  };
  const a = fakeApi({
    listFolders: record("list_folders", [{ id: 1, path: "/h/Documents", fetchCloud: false, files: 3, unavailable: false }]),
    listTags: record("list_tags", [{ id: 7, name: "Tax", count: 2 }]),
    autoCategories: record("auto_categories", [{ id: "invoice", name: "Invoice", count: 1 }]),
    analysisStatus: record("analysis_status", { enabled: false, phase: "off" }),
    undoState: record("undo_state", { undo: "Made the tag Tax", redo: null }),
    activityStatus: record("activity_status", { scanning: 0, readDone: 0, readTotal: 0, error: null }),
    undo: record("undo", null),
    redo: record("redo", null),
    ...over,
  });
  const notices = new NoticeStore();
  let now = 10_000;
  const deps: Partial<MainDeps> = {
    api: a,
    notices,
    listen: async (event, handler) => {
      const id = await bridge.listen(event, (e) => handler(e.payload as never));
      return () => void bridge.unlisten(event, id);
    },
    emit: (event, payload) => bridge.emit(event, payload),
    loadMenu: async () => ({}) as NativeMenuApi,
    closeWindow: async () => undefined,
    now: () => now,
    userAgent: "X11; Linux",
    reloaded: false,
    ...more,
  };
  const app = new MainApp(deps);
  // the browse screen's part of the reload has tests of its own
  app.browse = null;
  return { app, bridge, calls, notices, advance: (ms: number) => (now += ms) };
}

// Empty answers to the browse list's requests; each list query is kept in `lists`.
function emptyBrowse(lists: unknown[]) {
  return {
    listFiles: (q: never) => {
      lists.push(q);
      return [];
    },
    typeCounts: () => [],
    dateTree: () => [],
    folderTree: () => [],
    tagCounts: () => [],
    autoCounts: () => [],
  };
}

describe("the full reload", () => {
  it("loads every value in turn and refreshes the browse list last", async () => {
    const { app, calls } = setUp();
    const prune = vi.fn();
    const refresh = vi.fn(async () => {
      calls.push("refresh");
    });
    app.browse = { prune, refresh, generation: () => 0 };
    await app.reloadAll();
    expect(calls).toEqual(["list_folders", "list_tags", "auto_categories", "analysis_status", "undo_state", "refresh"]);
    expect(prune).toHaveBeenCalledWith([7], ["invoice"], [1]);
    expect(app.loaded).toBe(true);
    expect(app.reloads).toBe(1);
    expect(app.undoState.undo).toBe("Made the tag Tax");
  });

  it.each([
    ["tag", { tag: 9 }, { tag: null }],
    ["category", { auto: "receipt" }, { auto: null }],
    ["folder", { folder: 4, subdir: "/h/Old/a" }, { folder: null, subdir: null }],
  ])("drops a %s filter whose target is gone before the list is asked again", async (_what, filter, cleared) => {
    const lists: Record<string, unknown>[] = [];
    const { app } = setUp(emptyBrowse(lists));
    const real = new MainApp({ ...app.deps });
    real.model.query = { ...real.model.query, ...filter };
    await real.reloadAll();
    expect(real.model.query).toMatchObject(cleared);
    expect(real.view.query).toMatchObject(cleared);
    expect(lists.at(-1)).toMatchObject(cleared);
  });

  it("takes the list of a refresh the user started during the reload instead of asking again", async () => {
    let answer = () => {};
    let holding = false;
    const lists: unknown[] = [];
    const { app } = setUp({
      listTags: () => (holding ? new Promise((resolve) => (answer = () => resolve([]))) : []),
      ...emptyBrowse(lists),
    });
    const real = new MainApp({ ...app.deps });
    holding = true;
    const reload = real.reloadAll();
    await flush();
    // a key typed while the reload asks for its values
    const typed = real.model.refresh();
    answer();
    await reload;
    await typed;
    expect(lists).toHaveLength(1);
    // with nothing started meanwhile the reload asks for the list itself
    holding = false;
    await real.reloadAll();
    expect(lists).toHaveLength(2);
  });

  it("stops at a failed step, keeps what came before and shows the failure", async () => {
    const { app, calls, notices } = setUp({
      autoCategories: () => {
        throw { message: "The library could not be used: disk I/O error" };
      },
    });
    await app.reload();
    expect(calls).toEqual(["list_folders", "list_tags"]);
    expect(app.folders).toHaveLength(1);
    expect(app.tags).toHaveLength(1);
    expect(app.reloads).toBe(0);
    expect(notices.list).toEqual([{ key: "error", kind: "problem", text: "The library could not be used: disk I/O error" }]);
  });
});

describe("a page loaded again after its window's page stopped", () => {
  it.each([true, false])("reloaded %s: builds everything up from the backend, saying so once", async (reloaded) => {
    const { app, calls, notices } = setUp({}, { reloaded });
    await app.start();
    await flush();
    expect(calls).toEqual(
      expect.arrayContaining(["list_folders", "list_tags", "auto_categories", "analysis_status", "undo_state", "activity_status"]),
    );
    expect(app.folders).toHaveLength(1);
    expect(app.undoState.undo).toBe("Made the tag Tax");
    expect(notices.list.map((n) => n.key)).toEqual(reloaded ? ["reloaded"] : []);
    await app.reload();
    expect(notices.list.map((n) => n.key)).toEqual(reloaded ? ["reloaded"] : []);
  });

  it("finds the viewer window that outlived the old page", async () => {
    const { app, bridge } = setUp({}, { reloaded: true });
    await app.start();
    await flush();
    expect(bridge.emitted.map((e) => e.event)).toEqual(["main-ready"]);
    bridge.fire("viewer-showing", { file: { id: 3, kind: "Other", path: "/h/x" }, query: "" });
    expect(app.viewerOpen).toBe(false);
    const file = { id: 4, kind: "Markdown", path: "/h/n4.md" };
    bridge.fire("viewer-showing", { file, query: "tax" });
    expect(app.viewerOpen).toBe(true);
    expect(app.viewerDoc).toEqual({ file, query: "tax" });
  });
});

describe("events of the main window", () => {
  const event = (what: string, note: boolean) => ({
    what,
    label: "Tagged 2 documents as Tax",
    note,
    tables: ["file_tags"],
    state: { undo: what === "undone" ? null : "Tagged 2 documents as Tax", redo: what === "undone" ? "Tagged 2 documents as Tax" : null },
  });

  it.each<[string, boolean, string | null]>([
    ["done", true, "Tagged 2 documents as Tax"],
    ["done", false, null],
    ["undone", true, "Undid: Tagged 2 documents as Tax"],
    ["redone", false, "Redid: Tagged 2 documents as Tax"],
    ["failed", true, null],
  ])("an undo report %s with note %s", async (what, note, text) => {
    const { app, bridge, calls, notices } = setUp();
    await app.start();
    await flush();
    calls.length = 0;
    bridge.fire("undo-event", event(what, note));
    await flush();
    // every report reloads, so the reload's undo state is the one left
    expect(calls).toEqual(["list_folders", "list_tags", "auto_categories", "analysis_status", "undo_state"]);
    expect(app.undoState).toEqual({ undo: "Made the tag Tax", redo: null });
    expect(notices.list.map((n) => n.text)).toEqual(text === null ? [] : [text]);
  });

  // The app started, its list_tags holding the next reload until answer().
  async function heldReload() {
    let answer = () => {};
    let held = 0;
    const s = setUp({
      listTags: () => {
        s.calls.push("list_tags");
        if (held++ !== 1) return [];
        return new Promise((resolve) => (answer = () => resolve([])));
      },
    });
    await s.app.start();
    await flush();
    s.calls.length = 0;
    return { ...s, answer: () => answer(), reloads: () => s.calls.filter((c) => c === "list_folders").length };
  }

  it("runs one reload at a time for library changes, and one more for those that came meanwhile", async () => {
    const { bridge, calls, advance, answer, reloads } = await heldReload();
    for (let i = 0; i < 5; i++) bridge.fire("library-changed");
    await flush();
    expect(calls).toEqual(["list_folders", "list_tags"]);
    advance(RELOAD_GAP_MS);
    answer();
    await flush();
    expect(reloads()).toBe(2);
    expect(calls.at(-1)).toBe("undo_state");
    // a change after that reloads again at once
    calls.length = 0;
    bridge.fire("library-changed");
    await flush();
    expect(calls).toEqual(["list_folders", "list_tags", "auto_categories", "analysis_status", "undo_state"]);
  });

  it("begins the reload for changes that came meanwhile no sooner than the gap after the one before began", async () => {
    const { bridge, calls, advance, answer, reloads } = await heldReload();
    bridge.fire("library-changed");
    bridge.fire("library-changed");
    await flush();
    vi.useFakeTimers();
    // the first ends 200 ms after it began: the next waits 300 ms more
    advance(200);
    answer();
    await vi.advanceTimersByTimeAsync(RELOAD_GAP_MS - 201);
    expect(reloads()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    vi.useRealTimers();
    await flush();
    expect(reloads()).toBe(2);
    expect(calls.at(-1)).toBe("undo_state");
  });

  it("takes the payload's undo state before the reload answers", async () => {
    const { app, bridge } = setUp({ undoState: () => new Promise(() => {}) });
    await app.start();
    bridge.fire("undo-event", event("done", false));
    expect(app.undoState).toEqual({ undo: "Tagged 2 documents as Tax", redo: null });
  });

  it("the Undo button of a done notice takes the action back", async () => {
    const { app, bridge, calls, notices } = setUp();
    await app.start();
    bridge.fire("undo-event", event("done", true));
    await flush();
    const n = notices.list[0];
    expect(n.action?.label).toBe("Undo");
    expect(n.action?.tip).toBe("Take back: Tagged 2 documents as Tax");
    calls.length = 0;
    n.action?.run();
    await flush();
    expect(notices.list).toEqual([]);
    expect(calls[0]).toBe("undo");
    expect(calls).toContain("list_folders");
  });

  it("reloads after a failed undo too", async () => {
    const { app, calls, notices } = setUp({
      undo: () => {
        throw { message: "Those documents have changed since, so this cannot be undone." };
      },
    });
    await app.libraryUndo(false);
    expect(calls).toEqual(["list_folders", "list_tags", "auto_categories", "analysis_status", "undo_state"]);
    expect(notices.list).toEqual([]);
  });

  it("follows progress events and the viewer's hand-over, and stops listening", async () => {
    const { app, bridge } = setUp();
    await app.start();
    bridge.fire("activity-progress", { scanning: 2, readDone: 0, readTotal: 0, error: null });
    bridge.fire("analysis-progress", { enabled: true, phase: "tagging", done: 1, total: 4 });
    expect(app.activity.scanning).toBe(2);
    expect(app.analysis.phase).toBe("tagging");

    app.viewerOpen = true;
    app.viewerDoc = { file: { id: 3, kind: "Pdf", path: "/h/a.pdf" }, query: "tax" };
    bridge.fire("viewer-ready");
    await flush();
    expect(bridge.emitted).toContainEqual({
      event: "viewer-show",
      payload: { file: { id: 3, kind: "Pdf", path: "/h/a.pdf" }, query: "tax", follow: false },
    });
    bridge.fire("viewer-closed");
    expect(app.viewerOpen).toBe(false);
    expect(app.viewerDoc).toBeNull();
    // The page says so as it unloads and the program once the window has
    // gone: the second report changes nothing and sends nothing.
    const sentBefore = bridge.emitted.length;
    bridge.fire("viewer-closed");
    bridge.fire("viewer-ready");
    await flush();
    expect(app.viewerOpen).toBe(false);
    expect(app.viewerDoc).toBeNull();
    expect(bridge.emitted).toHaveLength(sentBefore);

    app.viewerOpen = true;
    app.stop();
    expect(bridge.handlers.size).toBe(0);
    expect(bridge.emitted.at(-1)).toEqual({ event: "viewer-close", payload: undefined });
  });
});

describe("shortcuts and menu actions", () => {
  const key = (k: string, o: Partial<KeyboardEventInit> = {}) => {
    const e = new KeyboardEvent("keydown", { key: k, cancelable: true, ...o });
    Object.defineProperty(e, "target", { value: document.body });
    return e;
  };

  it("Ctrl+1 switches to Browse once although the native menu reports it too", () => {
    const { app, advance } = setUp();
    app.tab = "settings";
    const e = key("1", { ctrlKey: true });
    expect(app.onKey(e)).toBe(true);
    expect(e.defaultPrevented).toBe(true);
    expect(app.tab).toBe("browse");
    app.tab = "settings";
    advance(399);
    app.menuAction("go-browse");
    expect(app.tab).toBe("settings");
    advance(1);
    app.menuAction("go-browse");
    expect(app.tab).toBe("browse");
  });

  it.each([
    // key, ctrl, shift, what the field runs
    ["z", true, false, "undo"],
    ["y", true, false, "redo"],
    ["Z", true, true, "redo"],
  ])("%s with Ctrl %s and Shift %s in the search box runs the field's %s, not the library's", (k, ctrlKey, shiftKey, cmd) => {
    const { app, calls } = setUp();
    app.undoState = { undo: "Tagged 2 documents as Tax", redo: "Took 1 document off Tax" };
    const input = document.createElement("input");
    input.type = "search";
    document.body.append(input);
    const exec = vi.fn(() => true);
    (document as unknown as { execCommand: unknown }).execCommand = exec;
    const e = new KeyboardEvent("keydown", { key: k, ctrlKey, shiftKey, cancelable: true });
    Object.defineProperty(e, "target", { value: input });
    expect(app.onKey(e)).toBe(true);
    expect(e.defaultPrevented).toBe(true);
    expect(exec).toHaveBeenCalledWith(cmd);
    expect(calls).toEqual([]);
    input.remove();
  });

  it("in a field the undo keys work with nothing to undo in the library, and other Ctrl keys stay the field's", () => {
    const { app, calls } = setUp();
    app.undoState = { undo: null, redo: null };
    const input = document.createElement("input");
    document.body.append(input);
    const exec = vi.fn(() => true);
    (document as unknown as { execCommand: unknown }).execCommand = exec;
    const press = (k: string) => {
      const e = new KeyboardEvent("keydown", { key: k, ctrlKey: true, cancelable: true });
      Object.defineProperty(e, "target", { value: input });
      return e;
    };
    expect(app.onKey(press("z"))).toBe(true);
    expect(exec).toHaveBeenCalledWith("undo");
    const copy = press("c");
    expect(app.onKey(copy)).toBe(false);
    expect(copy.defaultPrevented).toBe(false);
    app.tab = "settings";
    expect(app.onKey(press("1"))).toBe(false);
    expect(app.tab).toBe("settings");
    expect(calls).toEqual([]);
    input.remove();
  });

  it("the Edit menu's Undo with the focus in a field undoes the typing", () => {
    const { app, calls } = setUp();
    const input = document.createElement("input");
    document.body.append(input);
    input.focus();
    const exec = vi.fn(() => true);
    (document as unknown as { execCommand: unknown }).execCommand = exec;
    app.menuAction("undo");
    expect(exec).toHaveBeenCalledWith("undo");
    expect(calls).toEqual([]);
    input.remove();
  });

  it("about opens the About page of Settings and stores it", () => {
    const { app } = setUp();
    app.menuAction("about");
    expect(app.tab).toBe("settings");
    expect(app.settingsPage).toBe("about");
    expect(localStorage.getItem("settings.page")).toBe('"about"');
  });

  it("document actions need a current document and show failures", async () => {
    const opened: number[] = [];
    const { app, notices } = setUp({
      openFile: (id: number) => {
        opened.push(id);
        return null;
      },
      copyPath: () => {
        throw { message: "Tavix could not put the path on the clipboard." };
      },
    });
    app.menuAction("open-file");
    expect(opened).toEqual([]);
    app.rows = [{ id: 8, path: "/h/a.pdf" } as never, { id: 9, path: "/h/b.pdf" } as never];
    app.selection = [9, 8];
    app.menuAction("open-file");
    app.menuAction("copy-path");
    await flush();
    expect(opened).toEqual([8]);
    expect(notices.list.map((n) => n.text)).toEqual(["Tavix could not put the path on the clipboard."]);
  });

  it("shows the welcome only while the loaded folder list is empty and it was not skipped", async () => {
    const { app } = setUp({ listFolders: () => [] });
    expect(app.showWelcome).toBe(false);
    await app.reloadAll();
    expect(app.showWelcome).toBe(true);
    app.skipWelcome();
    expect(app.showWelcome).toBe(false);
    expect(localStorage.getItem("welcomed")).toBe("true");
  });
});
