// The shell's native menus, loaded on first use (its own script file).
import { invoke, listen } from "./bridge";
import type { NativeEntry, NativeMenu, NativeMenuApi, NativeMenuBar } from "./menu";

type Wire =
  | { kind: "submenu"; text: string; items: Wire[] }
  | { kind: "item"; id: string; text: string; accelerator: string | null; enabled: boolean }
  | { kind: "check"; id: string; text: string; accelerator: string | null; enabled: boolean; checked: boolean }
  | { kind: "predefined"; item: string }
  | { kind: "separator" };

function wire(e: NativeEntry): Wire {
  if (e.type === "separator") return { kind: "separator" };
  if (e.type === "predefined") return { kind: "predefined", item: e.name };
  const base = { id: e.id, text: e.text, accelerator: e.accelerator, enabled: e.enabled };
  return e.checked === undefined ? { kind: "item", ...base } : { kind: "check", ...base, checked: e.checked };
}

const handlers = new Map<number, (id: string) => void>();
let listening: Promise<unknown> | null = null;

function ensureListening(): Promise<unknown> {
  if (!listening) {
    listening = listen<{ rid: number; id: string }>("menu-action", (p) => {
      if (p && typeof p.id === "string") handlers.get(p.rid)?.(p.id);
    }).catch((e) => {
      listening = null;
      throw e;
    });
  }
  return listening;
}

async function create(items: Wire[], onAction: (id: string) => void): Promise<number> {
  await ensureListening();
  const rid = await invoke<number>("plugin:menu|new", { items });
  handlers.set(rid, onAction);
  return rid;
}

function release(rid: number): void {
  handlers.delete(rid);
  invoke("plugin:resources|close", { rid }).catch(() => undefined);
}

let barRid: number | null = null;
let popupRid: number | null = null;

const APP_MENU: Wire = {
  kind: "submenu",
  text: "Tavix",
  items: ["Hide", "HideOthers", "ShowAll", "Separator", "Quit"].map((item) =>
    item === "Separator" ? { kind: "separator" } : { kind: "predefined", item },
  ),
};

export const nativeMenu: NativeMenuApi = {
  async build(menus: NativeMenu[], mac: boolean, onAction): Promise<NativeMenuBar> {
    const top: Wire[] = menus.map((m) => ({ kind: "submenu", text: m.text, items: m.entries.map(wire) }));
    const rid = await create(mac ? [APP_MENU, ...top] : top, onAction);
    try {
      await invoke(mac ? "plugin:menu|set_as_app_menu" : "plugin:menu|set_as_window_menu", { rid });
    } catch (e) {
      release(rid);
      throw e;
    }
    if (barRid !== null) release(barRid);
    barRid = rid;
    return {
      setText: async (id, text) => void (await invoke("plugin:menu|set_text", { rid, id, text })),
      setEnabled: async (id, enabled) => void (await invoke("plugin:menu|set_enabled", { rid, id, enabled })),
      setChecked: async (id, checked) => void (await invoke("plugin:menu|set_checked", { rid, id, checked })),
    };
  },

  async popup(entries, onAction, at): Promise<void> {
    // The last pop-up stays alive until the next one, so a choice reported
    // after the pop-up call returns still finds its handler.
    if (popupRid !== null) release(popupRid);
    popupRid = null;
    popupRid = await create(entries.map(wire), onAction);
    // The shell has no current event when the message arrives, so it needs
    // the click's own position to anchor the menu.
    await invoke("plugin:menu|popup", at ? { rid: popupRid, at: { x: at.x, y: at.y } } : { rid: popupRid });
  },
};
