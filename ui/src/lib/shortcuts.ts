// Keyboard shortcuts of the main window, matched against the menu spec.
import type { MenuSpec } from "./menu";

const TEXT_INPUT_TYPES = new Set([
  "", "text", "search", "email", "url", "tel", "password", "number",
  "date", "time", "datetime-local", "month", "week",
]);

export function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.tagName === "INPUT") {
    return TEXT_INPUT_TYPES.has((target.getAttribute("type") ?? "").toLowerCase());
  }
  return target.closest('textarea, select, [contenteditable="true"]') !== null;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
}

export function shortcutMatches(shortcut: string, e: KeyPress, mac: boolean): boolean {
  const parts = shortcut.split("+");
  let key = parts[parts.length - 1];
  let mods = parts.slice(0, -1);
  if (key === "") {
    key = "+";
    mods = mods.filter((m) => m !== "");
  }
  if (e.key.toLowerCase() !== key.toLowerCase()) return false;
  const primary = mac ? e.metaKey : e.ctrlKey;
  const other = mac ? e.ctrlKey : e.metaKey;
  const wantsPrimary = mods.includes("CmdOrCtrl") || mods.includes(mac ? "Cmd" : "Ctrl");
  return (
    primary === wantsPrimary &&
    !other &&
    e.shiftKey === mods.includes("Shift") &&
    e.altKey === mods.includes("Alt")
  );
}

/** The id of the first enabled item whose shortcut the key press matches. */
export function matchShortcut(e: KeyPress, spec: MenuSpec[], mac: boolean): string | null {
  if ((e.ctrlKey || e.metaKey) && isEditable(e.target)) return null;
  for (const menu of spec) {
    for (const group of menu.groups) {
      for (const item of group) {
        if (!item.enabled) continue;
        for (const s of [item.shortcut, item.alt]) {
          if (s && shortcutMatches(s, e, mac)) return item.id;
        }
      }
    }
  }
  return null;
}

/**
 * The undo keys pressed in a text field: the field's own undo or redo. The
 * desktop shell's web view binds no key to editing undo, so the page runs it.
 */
export function fieldEditCommand(e: KeyPress, mac: boolean): "undo" | "redo" | null {
  if (!isEditable(e.target)) return null;
  if (shortcutMatches("CmdOrCtrl+Z", e, mac)) return "undo";
  if (shortcutMatches("CmdOrCtrl+Y", e, mac) || shortcutMatches("CmdOrCtrl+Shift+Z", e, mac)) return "redo";
  return null;
}

export const ECHO_MS = 400;

/**
 * The native menu reports a shortcut that the page has already handled;
 * such an echo of the same id within 400 ms is dropped.
 */
export class EchoGuard {
  #id: string | null = null;
  #at = 0;

  record(id: string, now: number): void {
    this.#id = id;
    this.#at = now;
  }

  isEcho(id: string, now: number): boolean {
    return this.#id === id && now - this.#at < ECHO_MS;
  }
}
