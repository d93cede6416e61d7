import { afterEach, describe, expect, it } from "vitest";
import { flushSync, mount, unmount } from "svelte";
import App from "./App.svelte";
import { MainApp } from "../lib/app.svelte";
import { NoticeStore } from "../lib/notices.svelte";
import type { NativeMenuApi } from "../lib/menu";
import { FakeBridge, fakeApi, sug } from "../testing/fakes";
import type { FolderInfo } from "../lib/types";

const settle = async () => {
  for (let i = 0; i < 5; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
};

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
  localStorage.clear();
});

function start() {
  const bridge = new FakeBridge();
  let folders: FolderInfo[] = [];
  const added: string[] = [];
  const api = fakeApi({
    listFolders: () => folders,
    listTags: () => [],
    autoCategories: () => [],
    analysisStatus: () => ({ enabled: false, phase: "off", downloadBytes: 0 }),
    undoState: () => ({ undo: null, redo: null }),
    activityStatus: () => ({ scanning: 0, readDone: 0, readTotal: 0, error: null }),
    listFiles: () => [],
    typeCounts: () => [["Pdf", 12]],
    dateTree: () => [],
    folderTree: () => [],
    tagCounts: () => [],
    autoCounts: () => [],
    suggestFolders: () => [sug("/home/a/Documents", 12), sug("/home/a/Downloads", 4)],
    addFolder: (path: string) => {
      added.push(path);
      folders = [...folders, { id: folders.length + 1, path, fetchCloud: false, files: 12, unavailable: false }];
      return folders.length;
    },
  });
  const app = new MainApp({
    api,
    notices: new NoticeStore(),
    listen: async (event, handler) => {
      const id = await bridge.listen(event, (e) => handler(e.payload as never));
      return () => void bridge.unlisten(event, id);
    },
    emit: (e, p) => bridge.emit(e, p),
    loadMenu: async () =>
      ({
        build: async () => ({ setText: async () => {}, setEnabled: async () => {}, setChecked: async () => {} }),
        popup: async () => {},
      }) as NativeMenuApi,
    userAgent: "X11; Linux",
  });
  const target = document.createElement("div");
  document.body.append(target);
  const component = mount(App, { target, props: { app } });
  cleanup = () => {
    unmount(component);
    target.remove();
  };
  return { app, bridge, target, added };
}

const button = (root: Element, text: string) =>
  [...root.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;

describe("the main window", () => {
  it("walks a first run through the welcome to the library", async () => {
    const { app, target, added } = start();
    await settle();
    expect(target.querySelector("h1")?.textContent).toBe("Welcome to Tavix");
    expect(target.querySelector('[aria-label="Step 1 of 4"]')).not.toBeNull();
    button(target, "Next").click();
    flushSync();
    expect(target.querySelector("h1")?.textContent).toBe("Tavix enables:");
    button(target, "Next").click();
    await settle();
    const boxes = [...target.querySelectorAll<HTMLInputElement>('.suggested input[type="checkbox"]')];
    expect(boxes.map((b) => b.checked)).toEqual([true, false]);
    expect(button(target, "Next").title).toBe("Go to the next step. 1 folder picked.");
    button(target, "Next").click();
    flushSync();
    expect(target.querySelector("h1")?.textContent).toBe("What should Tavix do with your documents?");
    button(target, "Start").click();
    await settle();
    expect(added).toEqual(["/home/a/Documents"]);
    expect(app.showWelcome).toBe(false);
    expect(target.querySelector("h1")).toBeNull();
    expect(app.deps.notices.list).toEqual([]);
    expect(target.querySelector(".tools .total")?.textContent).toBe("12 documents");
  });

  it("shows the Processing pill while work runs and its steps on a click", async () => {
    const { bridge, target } = start();
    await settle();
    button(target, "Skip").click();
    flushSync();
    expect(target.querySelector('[aria-label="Processing"]')).toBeNull();
    bridge.fire("activity-progress", { scanning: 0, readDone: 2, readTotal: 4, error: null });
    flushSync();
    const pill = target.querySelector<HTMLButtonElement>('[aria-label="Processing"]')!;
    expect(pill.textContent).toContain("Processing");
    pill.click();
    flushSync();
    const rows = [...target.querySelectorAll(".step")].map((r) => r.querySelector(".detail")?.textContent);
    expect(rows).toEqual(["Done", "2 of 4"]);
    expect(target.querySelector<HTMLElement>(".step.running .fill")?.style.width).toBe("50%");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    flushSync();
    expect(target.querySelector(".step")).toBeNull();
    bridge.fire("activity-progress", { scanning: 0, readDone: 0, readTotal: 0, error: "Tavix could not scan the folder: gone" });
    flushSync();
    expect(target.querySelector('[aria-label="Processing"]')?.textContent).toContain("⚠");
    bridge.fire("activity-progress", { scanning: 0, readDone: 0, readTotal: 0, error: null });
    flushSync();
    expect(target.querySelector('[aria-label="Processing"]')).toBeNull();
  });

  it("gives the undo and redo buttons their hints", async () => {
    const { app, target } = start();
    await settle();
    app.undoState = { undo: "Made the tag Tax", redo: null };
    flushSync();
    const undo = target.querySelector<HTMLButtonElement>('[aria-label="Undo"]')!;
    const redo = target.querySelector<HTMLButtonElement>('[aria-label="Redo"]')!;
    expect([undo.title, undo.disabled]).toEqual(["Undo: Made the tag Tax (Ctrl+Z)", false]);
    expect([redo.title, redo.disabled]).toEqual(["Nothing to redo (Ctrl+Y)", true]);
  });
});
