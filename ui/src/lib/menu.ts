// The menu bar as data, its native form, and keeping the native menu in step.

export interface MenuItemSpec {
  id: string;
  label: string;
  enabled: boolean;
  shortcut?: string;
  /** A second shortcut the page answers to; the native menu never shows it. */
  alt?: string;
  checked?: boolean;
}

export interface MenuSpec {
  name: string;
  groups: MenuItemSpec[][];
}

export type Tab = "browse" | "cleanup" | "settings";

export interface MenuState {
  tab: Tab;
  undoLabel: string | null;
  redoLabel: string | null;
  hasSelection: boolean;
  canFreeSpace: boolean;
  hasFolders: boolean;
  mac: boolean;
}

export function isMac(userAgent: string): boolean {
  return userAgent.toLowerCase().includes("mac");
}

export function menuSpec(s: MenuState): MenuSpec[] {
  const sel = s.hasSelection;
  const file: MenuItemSpec[][] = [
    [{ id: "add-folder", label: "Add folder…", enabled: true, shortcut: "CmdOrCtrl+O" }],
    [
      { id: "open-file", label: "Open document", enabled: sel },
      { id: "show-in-folder", label: "Show in folder", enabled: sel },
    ],
    [
      { id: "copy-file", label: "Copy", enabled: sel },
      { id: "copy-path", label: "Copy path", enabled: sel },
    ],
    [{ id: "free-space", label: "Free up space", enabled: s.canFreeSpace }],
  ];
  if (!s.mac) file.push([{ id: "exit", label: "Exit", enabled: true }]);
  return [
    { name: "File", groups: file },
    {
      name: "Edit",
      groups: [
        [
          {
            id: "undo",
            label: s.undoLabel ? `Undo ${s.undoLabel}` : "Undo",
            enabled: s.undoLabel !== null,
            shortcut: "CmdOrCtrl+Z",
          },
          {
            id: "redo",
            label: s.redoLabel ? `Redo ${s.redoLabel}` : "Redo",
            enabled: s.redoLabel !== null,
            shortcut: "CmdOrCtrl+Y",
            alt: "CmdOrCtrl+Shift+Z",
          },
        ],
        [{ id: "find", label: "Search", enabled: s.hasFolders, shortcut: "CmdOrCtrl+F" }],
      ],
    },
    { name: "View", groups: [[{ id: "preview", label: "Preview document", enabled: sel }]] },
    {
      name: "Go",
      groups: [
        [
          { id: "go-browse", label: "Browse", enabled: true, shortcut: "CmdOrCtrl+1", checked: s.tab === "browse" },
          { id: "go-cleanup", label: "Clean up", enabled: true, shortcut: "CmdOrCtrl+2", checked: s.tab === "cleanup" },
          { id: "go-settings", label: "Settings", enabled: true, shortcut: "CmdOrCtrl+3", checked: s.tab === "settings" },
        ],
      ],
    },
    { name: "Help", groups: [[{ id: "about", label: "About Tavix", enabled: true }]] },
  ];
}

export type NativeEntry =
  | { type: "item"; id: string; text: string; accelerator: string | null; enabled: boolean; checked?: boolean }
  | { type: "separator" }
  | { type: "predefined"; name: string };

export interface NativeMenu {
  text: string;
  entries: NativeEntry[];
}

const MENU_ORDER = ["File", "Edit", "View", "Go", "Help"];

function groupEntries(groups: MenuItemSpec[][]): NativeEntry[] {
  const out: NativeEntry[] = [];
  for (const group of groups) {
    if (group.length === 0) continue;
    if (out.length) out.push({ type: "separator" });
    for (const item of group) {
      const entry: NativeEntry = {
        type: "item",
        id: item.id,
        text: item.label,
        accelerator: item.shortcut ?? null,
        enabled: item.enabled,
      };
      if (item.checked !== undefined) entry.checked = item.checked;
      out.push(entry);
    }
  }
  return out;
}

export function convertSpec(spec: MenuSpec[], mac: boolean): NativeMenu[] {
  const menus: NativeMenu[] = [];
  for (const name of MENU_ORDER) {
    const menu = spec.find((m) => m.name === name);
    if (!menu && name !== "Edit") continue;
    let entries = groupEntries(menu?.groups ?? []);
    if (name === "Edit") {
      const system: NativeEntry[] = ["Cut", "Copy", "Paste"].map((n) => ({ type: "predefined", name: n }));
      entries = entries.length ? [...system, { type: "separator" }, ...entries] : system;
    }
    menus.push({ text: mac ? name : `&${name}`, entries });
  }
  return menus;
}

export function popupEntries(groups: MenuItemSpec[][]): NativeEntry[] {
  return groupEntries(groups);
}

export function structureKey(menus: NativeMenu[]): string {
  return JSON.stringify(
    menus.map((m) => [
      m.text,
      m.entries.map((e) => {
        if (e.type === "item") return [e.id, e.accelerator ?? "", e.checked !== undefined];
        if (e.type === "predefined") return e.name;
        return "-";
      }),
    ]),
  );
}

/** A point of the page, in CSS pixels from its top left corner. */
export interface MenuPoint {
  x: number;
  y: number;
}

/** The shell's native menu, as the sync sees it. */
export interface NativeMenuApi {
  /** Builds the menu bar and shows it; item actions report their id. */
  build(menus: NativeMenu[], mac: boolean, onAction: (id: string) => void): Promise<NativeMenuBar>;
  /** Builds a pop-up menu and opens it at `at` (page pixels), else at the pointer. */
  popup(entries: NativeEntry[], onAction: (id: string) => void, at?: MenuPoint): Promise<void>;
}

export interface NativeMenuBar {
  setText(id: string, text: string): Promise<void>;
  setEnabled(id: string, enabled: boolean): Promise<void>;
  setChecked(id: string, checked: boolean): Promise<void>;
}

function itemsOf(menus: NativeMenu[]): Map<string, Extract<NativeEntry, { type: "item" }>> {
  const map = new Map<string, Extract<NativeEntry, { type: "item" }>>();
  for (const m of menus) for (const e of m.entries) if (e.type === "item") map.set(e.id, e);
  return map;
}

/** Syncs run one after another; each waits for the previous one to settle. */
export class MenuSync {
  #chain: Promise<void> = Promise.resolve();
  #key: string | null = null;
  #menus: NativeMenu[] = [];
  #bar: NativeMenuBar | null = null;
  #load: () => Promise<NativeMenuApi>;
  #native: Promise<NativeMenuApi> | null = null;
  #onAction: (id: string) => void;

  constructor(load: () => Promise<NativeMenuApi>, onAction: (id: string) => void) {
    this.#load = load;
    this.#onAction = onAction;
  }

  #api(): Promise<NativeMenuApi> {
    if (!this.#native) {
      this.#native = this.#load();
      this.#native.catch(() => {
        this.#native = null;
      });
    }
    return this.#native;
  }

  sync(spec: MenuSpec[], mac: boolean): Promise<void> {
    const run = this.#chain.then(() => this.#apply(convertSpec(spec, mac), mac));
    this.#chain = run.catch(() => undefined);
    return run;
  }

  async popup(groups: MenuItemSpec[][], at?: MenuPoint): Promise<void> {
    const entries = popupEntries(groups);
    if (entries.length === 0) return;
    const native = await this.#api();
    await native.popup(entries, this.#onAction, at);
  }

  async #apply(menus: NativeMenu[], mac: boolean): Promise<void> {
    const key = structureKey(menus);
    if (this.#bar && key === this.#key) {
      const before = itemsOf(this.#menus);
      const bar = this.#bar;
      for (const [id, item] of itemsOf(menus)) {
        const old = before.get(id);
        if (!old) continue;
        if (old.text !== item.text) await bar.setText(id, item.text);
        if (old.enabled !== item.enabled) await bar.setEnabled(id, item.enabled);
        if (item.checked !== undefined && old.checked !== item.checked) await bar.setChecked(id, item.checked);
      }
      // Only a complete update moves the base: after a failure the next sync
      // sets again what differs, which does no harm to items already set.
      this.#menus = menus;
      return;
    }
    const native = await this.#api();
    this.#bar = await native.build(menus, mac, this.#onAction);
    this.#key = key;
    this.#menus = menus;
  }
}
