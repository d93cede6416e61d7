// The front end's own preferences: ten local-storage keys holding JSON.

export function storedValue<T>(key: string, fallback: T): T {
  try {
    const text = window.localStorage.getItem(key);
    if (text === null) return fallback;
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function storeValue(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // a full or closed storage only loses the preference
  }
}

export const COLUMN_IDS = ["name", "folder", "type", "cloud", "date", "size"] as const;
export type ColumnId = (typeof COLUMN_IDS)[number];
export type Columns = Record<ColumnId, number>;

export const COLUMN_DEFAULTS: Columns = { name: 300, folder: 300, type: 80, cloud: 50, date: 100, size: 80 };
export const COLUMN_MIN = 40;
export const COLUMN_MAX = 1200;

export function clampColumn(width: number): number {
  return Math.min(COLUMN_MAX, Math.max(COLUMN_MIN, Math.round(width)));
}

/** A list row's width besides its columns: the kind icon, the seven gaps between cells and the padding. */
export const ROW_EXTRA = 16 + 70 + 16;

/**
 * The default widths fitted to a list pane `pane` px wide: shrunk in proportion
 * when they need more room, never wider than the defaults, and never narrower
 * than the minimum or than what the column's text needs (`need`, px). A
 * column whose text needs more than its default gets what it needs. When even
 * those widths do not fit, the rows are wider than the pane and it scrolls
 * sideways.
 */
export function fitColumns(pane: number, need: Partial<Columns> = {}): Columns {
  const floor = {} as Columns;
  const start = {} as Columns;
  for (const id of COLUMN_IDS) {
    const n = need[id];
    floor[id] = clampColumn(Math.max(COLUMN_MIN, typeof n === "number" && Number.isFinite(n) ? Math.ceil(n) : 0));
    start[id] = Math.max(COLUMN_DEFAULTS[id], floor[id]);
  }
  const out = { ...start };
  const room = Number.isFinite(pane) ? Math.max(pane - ROW_EXTRA, 0) : Infinity;
  // Columns that would fall below their floor take it; the rest share what is left.
  const pinned = new Set<ColumnId>();
  for (let pass = 0; pass < COLUMN_IDS.length; pass++) {
    const free = COLUMN_IDS.filter((id) => !pinned.has(id));
    const want = free.reduce((n, id) => n + start[id], 0);
    const left = room - [...pinned].reduce((n, id) => n + floor[id], 0);
    const k = want > 0 ? Math.min(1, Math.max(left, 0) / want) : 1;
    let more = false;
    for (const id of free) {
      const w = Math.floor(start[id] * k);
      if (w < floor[id]) {
        pinned.add(id);
        more = true;
      }
      out[id] = Math.max(floor[id], w);
    }
    if (!more) break;
  }
  for (const id of pinned) out[id] = floor[id];
  return out;
}

export function parseColumns(value: unknown): Columns {
  const out = { ...COLUMN_DEFAULTS };
  if (value === null || typeof value !== "object" || Array.isArray(value)) return out;
  const rec = value as Record<string, unknown>;
  for (const id of COLUMN_IDS) {
    const v = rec[id];
    if (typeof v === "number" && Number.isFinite(v)) out[id] = clampColumn(v);
  }
  return out;
}

export const PANE_LEFT_DEFAULT = 260;
export const PANE_LEFT_MIN = 250;
export const PANE_RIGHT_DEFAULT = 300;
export const PANE_RIGHT_MIN = 300;

function parsePane(value: unknown, fallback: number, min: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  return Math.max(min, value);
}

export const parsePaneLeft = (v: unknown) => parsePane(v, PANE_LEFT_DEFAULT, PANE_LEFT_MIN);
export const parsePaneRight = (v: unknown) => parsePane(v, PANE_RIGHT_DEFAULT, PANE_RIGHT_MIN);

export const NAV_SECTIONS = ["when", "mytags", "auto", "types", "folders"] as const;
export type NavSection = (typeof NAV_SECTIONS)[number];

export function parseCollapsed(value: unknown): NavSection[] {
  if (!Array.isArray(value)) return [...NAV_SECTIONS];
  return NAV_SECTIONS.filter((id) => value.includes(id));
}

export type DateKindPref = "Modified" | "Created";
export const parseDateKind = (v: unknown): DateKindPref => (v === "Created" ? "Created" : "Modified");

export type ViewerMode = "window" | "popout";
export const parseViewerMode = (v: unknown): ViewerMode => (v === "popout" ? "popout" : "window");

export function parseZoom(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? v : 100;
}

function parseId(v: unknown, fallback: string): string {
  return typeof v === "string" && v !== "" ? v : fallback;
}

/** Typed readers of the ten keys, with their defaults. */
export const prefs = {
  welcomed: () => storedValue<unknown>("welcomed", false) === true,
  dateKind: () => parseDateKind(storedValue<unknown>("browse.dateKind", "Modified")),
  columns: () => parseColumns(storedValue<unknown>("browse.columns", null)),
  /** Whether the user has set column widths (else they follow the pane). */
  columnsStored: () => {
    const v = storedValue<unknown>("browse.columns", null);
    return v !== null && typeof v === "object" && !Array.isArray(v);
  },
  paneLeft: () => parsePaneLeft(storedValue<unknown>("pane.left", PANE_LEFT_DEFAULT)),
  paneRight: () => parsePaneRight(storedValue<unknown>("pane.right", PANE_RIGHT_DEFAULT)),
  collapsed: () => parseCollapsed(storedValue<unknown>("nav.collapsed", null)),
  settingsPage: () => parseId(storedValue<unknown>("settings.page", "folders"), "folders"),
  cleanupTool: () => parseId(storedValue<unknown>("cleanup.tool", "duplicates"), "duplicates"),
  viewerMode: () => parseViewerMode(storedValue<unknown>("viewerMode", "window")),
  previewZoom: () => parseZoom(storedValue<unknown>("previewZoom", 100)),
};
