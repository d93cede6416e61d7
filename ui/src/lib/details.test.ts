import { afterEach, describe, expect, it, vi } from "vitest";
import { flushSync } from "svelte";
import { MainApp } from "./app.svelte";
import type { Api } from "./api";
import { freeSpaceNotice, rowMenuGroups } from "./details";
import { popupEntries } from "./menu";
import { NoticeStore } from "./notices.svelte";
import { FakeBridge, fakeApi, flush } from "../testing/fakes";
import type { CloudFile, FileRecord, TagInfo } from "./types";

const file = (id: number, path = `/h/Docs/f${id}.pdf`, o: Partial<FileRecord> = {}): FileRecord => ({
  id, path, size: 10, kind: "Pdf", created: null, modified: 1_700_000_000, hash: null, state: "Ok",
  extract: "Ok", title: null, pages: null, copies: 1, ...o,
});
const tag = (id: number, name: string): TagInfo => ({ id, name, count: 0 });
const cloud = (id: number, o: Partial<CloudFile> = {}): CloudFile => ({
  id, provider: "OneDrive", onlineOnly: false, canFree: true, ...o,
});

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

function setUp(over: Partial<Record<keyof Api, (...a: never[]) => unknown>> = {}) {
  const bridge = new FakeBridge();
  const notices = new NoticeStore();
  const app = new MainApp({
    api: fakeApi(over),
    notices,
    listen: async (event, handler) => {
      const id = await bridge.listen(event, (e) => handler(e.payload as never));
      return () => void bridge.unlisten(event, id);
    },
    emit: (e, p) => bridge.emit(e, p),
    userAgent: "X11; Linux",
  });
  return { app, bridge, notices };
}

describe("tag usage over the selection", () => {
  it("asks each of the first 50 selected documents and counts per tag", async () => {
    const asked: number[] = [];
    const { app } = setUp({
      tagsOf: (id: number) => {
        asked.push(id);
        return id % 3 === 0 ? [] : [tag(1, "Tax")];
      },
    });
    app.tags = [tag(1, "Tax"), tag(2, "Bills")];
    app.selection = Array.from({ length: 51 }, (_, i) => i + 1);
    await app.loadUsage();
    expect(asked).toEqual(Array.from({ length: 50 }, (_, i) => i + 1));
    expect(app.usage).toEqual([
      { id: 2, name: "Bills", on: 0 },
      { id: 1, name: "Tax", on: 34 },
    ]);
  });

  it("is empty when any answer fails, and drops an answer for an older selection", async () => {
    let release: (v: TagInfo[]) => void = () => {};
    const { app } = setUp({
      tagsOf: (id: number) => {
        if (id === 2) throw { message: "gone" };
        if (id === 9) return new Promise<TagInfo[]>((r) => (release = r));
        return [tag(1, "Tax")];
      },
    });
    app.tags = [tag(1, "Tax")];
    app.selection = [1];
    await app.loadUsage();
    expect(app.usage).toEqual([{ id: 1, name: "Tax", on: 1 }]);
    app.selection = [1, 2];
    await app.loadUsage();
    expect(app.usage).toEqual([]);
    app.selection = [9];
    const late = app.loadUsage();
    app.selection = [];
    await app.loadUsage();
    release([tag(1, "Tax")]);
    await late;
    expect(app.usage).toEqual([]);
  });

  it("puts and takes tags on the whole selection, failures in the error notice", async () => {
    const sent: unknown[] = [];
    const { app, notices } = setUp({
      tagFilesAs: (ids: number[], name: string) => {
        sent.push(["tag", ids, name]);
        return 4;
      },
      untagFiles: (ids: number[], t: number) => {
        sent.push(["untag", ids, t]);
        throw { message: "That tag is gone." };
      },
    });
    app.selection = Array.from({ length: 51 }, (_, i) => i + 1);
    await app.tagSelection("Tax Return");
    await app.untagSelection(4);
    expect(sent[0]).toEqual(["tag", app.selection, "Tax Return"]);
    expect(sent[1]).toEqual(["untag", app.selection, 4]);
    expect(notices.list).toMatchObject([{ key: "error", kind: "problem", text: "That tag is gone." }]);
  });
});

describe("cloud states", () => {
  it("keeps only the newest answer for the list, and the old map on failure", async () => {
    const answers: ((v: CloudFile[]) => void)[] = [];
    let fail = false;
    const { app } = setUp({
      cloudStatus: () => {
        if (fail) throw new Error("no");
        return new Promise<CloudFile[]>((r) => answers.push(r));
      },
    });
    app.rows = [file(1), file(2)];
    const older = app.loadCloud();
    app.rows = [file(2)];
    const newer = app.loadCloud();
    answers[1]([cloud(2)]);
    await newer;
    answers[0]([cloud(1), cloud(2, { onlineOnly: true })]);
    await older;
    expect([...app.cloud.keys()]).toEqual([2]);
    expect(app.cloud.get(2)?.onlineOnly).toBe(false);
    fail = true;
    await app.loadCloud();
    expect([...app.cloud.keys()]).toEqual([2]);
  });

  it.each([
    ["downloaded and freeable", cloud(1), true],
    ["online only", cloud(1, { onlineOnly: true }), false],
    ["not freeable", cloud(1, { canFree: false }), false],
    ["outside cloud folders", null, false],
  ])("Free up space for a selection %s is %s", (_what, state, enabled) => {
    const { app } = setUp();
    app.rows = [file(1), file(2)];
    app.selection = [2, 1];
    app.cloud = new Map(state ? [[1, state]] : []);
    expect(app.canFreeSpace).toBe(enabled);
    expect(app.spec[0].groups[3][0]).toMatchObject({ id: "free-space", enabled });
    expect(rowMenuGroups(enabled)[3][0].enabled).toBe(enabled);
  });

  it("drops the current document's state when another became current", async () => {
    let release: (v: CloudFile[]) => void = () => {};
    const { app } = setUp({ cloudStatus: () => new Promise<CloudFile[]>((r) => (release = r)) });
    app.rows = [file(1), file(2)];
    app.selection = [1];
    const first = app.loadCurrentCloud();
    app.selection = [2];
    release([cloud(1)]);
    await first;
    expect(app.currentCloud).toBeNull();
  });

  it.each([
    [{ freed: 0, skipped: 2, problem: "this computer has no cloud app that frees space" }, "problem",
      "Could not free space: this computer has no cloud app that frees space."],
    [{ freed: 0, skipped: 0, problem: null }, "info", "Asked the cloud app to free the space of 0 documents."],
    [{ freed: 1, skipped: 0, problem: null }, "info", "Asked the cloud app to free the space of 1 document."],
    [{ freed: 1234, skipped: 1, problem: "one is open" }, "info",
      "Asked the cloud app to free the space of 1,234 documents. Others could not be freed: one is open."],
  ])("a free_space answer %j gives a notice of kind %s", (report, kind, text) => {
    expect(freeSpaceNotice(report)).toEqual({ key: "free-space", kind, text });
  });

  it("frees the selection's space, then reads the list's cloud states again after 2.5 s", async () => {
    vi.useFakeTimers();
    const reads: number[][] = [];
    const { app, notices } = setUp({
      freeSpace: () => ({ freed: 1, skipped: 0, problem: null }),
      cloudStatus: (ids: number[]) => {
        reads.push(ids);
        return [cloud(1)];
      },
    });
    notices.show({ key: "error", kind: "problem", text: "old" });
    app.rows = [file(1), file(2)];
    app.selection = [1, 2];
    app.cloud = new Map([[1, cloud(1)]]);
    await app.freeSpace();
    expect(notices.list.map((n) => n.key)).toEqual(["free-space"]);
    await vi.advanceTimersByTimeAsync(2499);
    expect(reads).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(reads).toEqual([[1, 2]]);
  });
});

describe("the row context menu", () => {
  it("has four groups with the document actions", () => {
    const entries = popupEntries(rowMenuGroups(false));
    expect(entries.map((e) => (e.type === "item" ? `${e.text}${e.enabled ? "" : " (off)"}` : "—"))).toEqual([
      "Preview", "Open", "—", "Show in folder", "—", "Copy", "Copy path", "—", "Free up space (off)",
    ]);
  });
});

describe("previews from the main window", () => {
  it("opens the overlay, or the viewer window with the search text", async () => {
    const { app, bridge } = setUp({ openViewerWindow: () => null });
    app.rows = [file(1, "/h/a.md", { kind: "Markdown" })];
    app.preview();
    expect(app.overlayOpen).toBe(false);
    app.selection = [1];
    app.preview();
    expect(app.overlayOpen).toBe(true);
    app.model.query = { ...app.model.query, text: "tax" };
    app.setViewerMode("popout");
    expect(localStorage.getItem("viewerMode")).toBe('"popout"');
    app.preview();
    await flush();
    expect(app.overlayOpen).toBe(false);
    expect(app.viewerOpen).toBe(true);
    expect(bridge.emitted).toEqual([
      { event: "viewer-show", payload: { file: { id: 1, kind: "Markdown", path: "/h/a.md" }, query: "tax", follow: false } },
    ]);
  });

  it("shows the viewer notice and leaves the flag clear when the window cannot open", async () => {
    const { app, bridge, notices } = setUp({
      openViewerWindow: () => {
        throw "Could not build the window: no display";
      },
    });
    app.rows = [file(1)];
    app.selection = [1];
    await app.popOut(file(1));
    expect(app.viewerOpen).toBe(false);
    expect(bridge.emitted).toEqual([]);
    expect(notices.list).toMatchObject([{ key: "viewer", kind: "problem", text: "Could not build the window: no display" }]);
  });

  it("sends the current document to the open viewer as the selection moves", async () => {
    const { app, bridge } = setUp({
      listFolders: () => [], listTags: () => [], autoCategories: () => [], analysisStatus: () => ({}),
      undoState: () => ({ undo: null, redo: null }), activityStatus: () => ({}),
      listFiles: () => [], typeCounts: () => [], dateTree: () => [], folderTree: () => [], tagCounts: () => [],
      autoCounts: () => [], openViewerWindow: () => null, tagsOf: () => [], cloudStatus: () => [], autoTagsOf: () => [],
    });
    await app.start();
    app.rows = [file(1), file(2)];
    app.selection = [1];
    flushSync();
    expect(bridge.emitted).toEqual([]);
    await app.popOut(file(1));
    app.selection = [1, 2];
    flushSync();
    app.selection = [2];
    flushSync();
    await flush();
    expect(bridge.emitted.map((e) => [e.event, (e.payload as { file: { id: number }; follow: boolean }).file.id,
      (e.payload as { follow: boolean }).follow])).toEqual([
      ["viewer-show", 1, false],
      ["viewer-show", 2, true],
    ]);
    bridge.fire("viewer-closed");
    app.selection = [1];
    flushSync();
    expect(bridge.emitted).toHaveLength(2);
    app.stop();
  });
});

describe("removing a folder", () => {
  it("clears the folder filter and drops its documents from the selection", async () => {
    const sent: number[] = [];
    const { app } = setUp({
      removeFolder: (id: number) => void sent.push(id),
      listFolders: () => [{ id: 2, path: "/h/Other", fetchCloud: false, files: 1, unavailable: false }],
      listTags: () => [], autoCategories: () => [], analysisStatus: () => ({}), undoState: () => ({ undo: null, redo: null }),
      listFiles: () => [file(5, "/h/Other/x.pdf")], typeCounts: () => [], dateTree: () => [], folderTree: () => [],
      tagCounts: () => [], autoCounts: () => [],
    });
    app.model.files = [file(1, "/h/Docs/a.pdf"), file(2, "/h/Docs2/b.pdf"), file(3, "/h/Docs/sub/c.pdf")];
    app.model.onchange();
    app.model.query = { ...app.model.query, folder: 1, subdir: "/h/Docs/sub" };
    app.selection = [1, 2, 3, 77];
    app.anchor = 3;
    await app.removeFolder({ id: 1, path: "/h/Docs", fetchCloud: false, files: 2, unavailable: false });
    expect(sent).toEqual([1]);
    expect([app.model.query.folder, app.model.query.subdir]).toEqual([null, null]);
    expect(app.selection).toEqual([2, 77]);
    expect(app.anchor).toBeNull();
    expect(app.rows.map((r) => r.id)).toEqual([5]);
  });
});
