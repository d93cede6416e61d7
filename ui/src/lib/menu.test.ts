import { describe, expect, it, vi } from "vitest";
import {
  MenuSync, convertSpec, isMac, menuSpec, structureKey,
  type MenuState, type NativeMenu, type NativeMenuApi, type NativeMenuBar,
} from "./menu";

const state = (over: Partial<MenuState> = {}): MenuState => ({
  tab: "browse",
  undoLabel: null,
  redoLabel: null,
  hasSelection: false,
  canFreeSpace: false,
  hasFolders: true,
  mac: false,
  ...over,
});

const item = (menus: NativeMenu[], id: string) => {
  for (const m of menus) for (const e of m.entries) if (e.type === "item" && e.id === id) return e;
  return undefined;
};

describe("menu spec and its native form", () => {
  it("lists the menus with mnemonics, system edit items and separators between groups", () => {
    const menus = convertSpec(menuSpec(state()), false);
    expect(menus.map((m) => m.text)).toEqual(["&File", "&Edit", "&View", "&Go", "&Help"]);
    const shape = (m: NativeMenu) =>
      m.entries.map((e) => (e.type === "item" ? e.id : e.type === "predefined" ? e.name : "-"));
    expect(shape(menus[0])).toEqual([
      "add-folder", "-", "open-file", "show-in-folder", "-", "copy-file", "copy-path", "-", "free-space", "-", "exit",
    ]);
    expect(shape(menus[1])).toEqual(["Cut", "Copy", "Paste", "-", "undo", "redo", "-", "find"]);
    expect(item(menus, "add-folder")).toMatchObject({ text: "Add folder…", accelerator: "CmdOrCtrl+O", enabled: true });
    // the second redo shortcut is the page's own, never the menu's
    expect(item(menus, "redo")?.accelerator).toBe("CmdOrCtrl+Y");
  });

  it("has no Exit on a Mac and plain menu names there", () => {
    const menus = convertSpec(menuSpec(state({ mac: true })), true);
    expect(menus.map((m) => m.text)).toEqual(["File", "Edit", "View", "Go", "Help"]);
    expect(item(menus, "exit")).toBeUndefined();
    expect(menus[0].entries.at(-1)).toMatchObject({ id: "free-space" });
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605", true],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", false],
    ["something MAC something", true],
  ])("isMac(%s)", (ua, want) => {
    expect(isMac(ua)).toBe(want);
  });

  it("keeps Edit with its system items even when the menu description has none", () => {
    const menus = convertSpec([{ name: "Help", groups: [[{ id: "about", label: "About Tavix", enabled: true }]] }], false);
    expect(menus.map((m) => m.text)).toEqual(["&Edit", "&Help"]);
    expect(menus[0].entries).toEqual([
      { type: "predefined", name: "Cut" },
      { type: "predefined", name: "Copy" },
      { type: "predefined", name: "Paste" },
    ]);
  });

  it.each<[string, Partial<MenuState>, Record<string, unknown>]>([
    ["no undo label", {}, { undo: { text: "Undo", enabled: false }, redo: { text: "Redo", enabled: false } }],
    [
      "after tagging",
      { undoLabel: "Tagged 2 documents as Tax" },
      { undo: { text: "Undo Tagged 2 documents as Tax", enabled: true } },
    ],
    [
      "a selection",
      { hasSelection: true },
      { "open-file": { enabled: true }, preview: { enabled: true }, "free-space": { enabled: false } },
    ],
    ["no folders", { hasFolders: false }, { find: { enabled: false } }],
    [
      "the settings tab",
      { tab: "settings" },
      { "go-browse": { checked: false }, "go-settings": { checked: true } },
    ],
  ])("item states with %s", (_what, over, want) => {
    const menus = convertSpec(menuSpec(state(over)), false);
    for (const [id, fields] of Object.entries(want)) expect(item(menus, id)).toMatchObject(fields as object);
  });

  it("keeps the same structure key for label, enabled and checked changes only", () => {
    const key = (o: Partial<MenuState>) => structureKey(convertSpec(menuSpec(state(o)), false));
    const plain = key({});
    expect(key({ undoLabel: "Made the tag Tax", hasSelection: true, canFreeSpace: true, tab: "cleanup" })).toBe(plain);
    expect(key({ mac: true })).not.toBe(plain);
  });
});

class FakeNative implements NativeMenuApi {
  builds: NativeMenu[][] = [];
  updates: string[] = [];
  failNextBuild = false;
  popups: unknown[] = [];

  async build(menus: NativeMenu[]): Promise<NativeMenuBar> {
    if (this.failNextBuild) {
      this.failNextBuild = false;
      throw new Error("no menu");
    }
    this.builds.push(menus);
    return {
      setText: async (id, text) => void this.updates.push(`text ${id} ${text}`),
      setEnabled: async (id, on) => void this.updates.push(`enabled ${id} ${on}`),
      setChecked: async (id, on) => void this.updates.push(`checked ${id} ${on}`),
    };
  }

  async popup(entries: unknown[]): Promise<void> {
    this.popups.push(entries);
  }
}

describe("MenuSync", () => {
  const setUp = () => {
    const native = new FakeNative();
    const load = vi.fn(async () => native);
    const sync = new MenuSync(load, () => {});
    return { native, load, sync, go: (o: Partial<MenuState> = {}) => sync.sync(menuSpec(state(o)), false) };
  };

  it("builds once, then updates items in place", async () => {
    const { native, load, go } = setUp();
    await go();
    expect(native.builds).toHaveLength(1);
    await go({ undoLabel: "Made the tag Tax" });
    expect(native.updates).toEqual(["text undo Undo Made the tag Tax", "enabled undo true"]);
    native.updates = [];
    await go({ undoLabel: "Made the tag Tax", hasSelection: true });
    expect(native.updates).toEqual([
      "enabled open-file true", "enabled show-in-folder true", "enabled copy-file true",
      "enabled copy-path true", "enabled preview true",
    ]);
    native.updates = [];
    await go({ undoLabel: "Made the tag Tax", hasSelection: true, tab: "cleanup" });
    expect(native.updates).toEqual(["checked go-browse false", "checked go-cleanup true"]);
    expect(native.builds).toHaveLength(1);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("rebuilds when the structure changes", async () => {
    const { native, sync } = setUp();
    await sync.sync(menuSpec(state()), false);
    await sync.sync(menuSpec(state({ mac: true })), true);
    expect(native.builds).toHaveLength(2);
    expect(native.updates).toEqual([]);
  });

  it("runs syncs one after another and a failed build does not block the next", async () => {
    const { native, go } = setUp();
    native.failNextBuild = true;
    const first = go();
    const second = go({ undoLabel: "Made the tag Tax" });
    await expect(first).rejects.toThrow("no menu");
    await second;
    expect(native.builds).toHaveLength(1);
    expect(item(native.builds[0], "undo")?.text).toBe("Undo Made the tag Tax");
  });

  it("opens no pop-up for an empty list and groups the items of a pop-up", async () => {
    const { native, sync } = setUp();
    await sync.popup([]);
    expect(native.popups).toEqual([]);
    await sync.popup([[{ id: "open-file", label: "Open document", enabled: true }], [{ id: "copy-path", label: "Copy path", enabled: false }]]);
    expect(native.popups).toEqual([
      [
        { type: "item", id: "open-file", text: "Open document", accelerator: null, enabled: true },
        { type: "separator" },
        { type: "item", id: "copy-path", text: "Copy path", accelerator: null, enabled: false },
      ],
    ]);
  });
});
