// Rules of the browse screen's list, chips, selection and panes.
import type { BrowseQuery } from "./browse";
import { baseName, kindLabel, periodLabel } from "./format";
import { clampColumn, PANE_LEFT_MIN, PANE_RIGHT_MIN, type ColumnId, type Columns } from "./storage";
import type { AutoCategory, DocKind, FileRecord, FolderInfo, Sort, TagInfo } from "./types";

export type SortColumn = "name" | "folder" | "date" | "size";

export const SORT_PAIRS: Record<SortColumn, [Sort, Sort]> = {
  name: ["NameAz", "NameZa"],
  folder: ["PathAz", "PathZa"],
  date: ["DateNewest", "DateOldest"],
  size: ["SizeLargest", "SizeSmallest"],
};

const ORDER_WORDS: Record<Sort, string> = {
  NameAz: "A to Z",
  PathAz: "A to Z",
  NameZa: "Z to A",
  PathZa: "Z to A",
  DateNewest: "newest first",
  DateOldest: "oldest first",
  SizeLargest: "largest first",
  SizeSmallest: "smallest first",
  Relevance: "best match first",
};

/** The sort a click on the header picks, given the sort in force. */
export function headerSort(column: SortColumn, current: Sort): Sort {
  const [first, second] = SORT_PAIRS[column];
  return current === first ? second : first;
}

export function activeColumn(current: Sort): SortColumn | null {
  for (const [col, pair] of Object.entries(SORT_PAIRS) as [SortColumn, [Sort, Sort]][]) {
    if (pair.includes(current)) return col;
  }
  return null;
}

export function sortArrow(column: SortColumn, current: Sort): string {
  if (activeColumn(current) !== column) return "";
  return ["NameZa", "PathZa", "DateNewest", "SizeLargest"].includes(current) ? "▼" : "▲";
}

export function headerTip(column: SortColumn, current: Sort): string {
  return `Sort by ${column}, ${ORDER_WORDS[headerSort(column, current)]}`;
}

export type ChipId = "text" | "auto" | "tag" | "kinds" | "folder" | "date";

export interface Chip {
  id: ChipId;
  label: string;
}

export interface ChipContext {
  tags: TagInfo[];
  categories: AutoCategory[];
  folders: FolderInfo[];
}

export function folderLabel(q: BrowseQuery, folders: FolderInfo[]): string {
  if (q.folder === null) return "";
  if (q.subdir) return baseName(q.subdir);
  const f = folders.find((x) => x.id === q.folder);
  return f ? baseName(f.path) : "";
}

export function chips(q: BrowseQuery, ctx: ChipContext): Chip[] {
  const out: Chip[] = [];
  if (q.text) out.push({ id: "text", label: `Search “${q.text}”` });
  const cat = q.auto !== null ? ctx.categories.find((c) => c.id === q.auto) : undefined;
  if (cat) out.push({ id: "auto", label: `Auto tagged “${cat.name}”` });
  const tag = q.tag !== null ? ctx.tags.find((t) => t.id === q.tag) : undefined;
  if (tag) out.push({ id: "tag", label: `Tagged “${tag.name}”` });
  if (q.kinds.length) {
    out.push({
      id: "kinds",
      label: `${q.kinds.length === 1 ? "Type" : "Types"} “${q.kinds.map(kindLabel).join(", ")}”`,
    });
  }
  const folder = folderLabel(q, ctx.folders);
  if (folder) out.push({ id: "folder", label: `Folder “${folder}”` });
  if (q.date) out.push({ id: "date", label: `${q.dateKind}: ${periodLabel(q.date)}` });
  return out;
}

export function clearAllTip(list: Chip[]): string {
  return `Clear ${list.map((c) => c.label).join(", ")}`;
}

/** The documents of the whole query: the type counts leave out the type filter only, so only the chosen types count. */
export function documentCount(counts: [DocKind, number][], kinds: DocKind[]): number {
  return counts.reduce((sum, [k, n]) => (kinds.length === 0 || kinds.includes(k) ? sum + n : sum), 0);
}

export interface Selection {
  ids: number[];
  anchor: number | null;
}

export interface ClickMods {
  shift: boolean;
  /** Ctrl, or Cmd on a Mac */
  toggle: boolean;
}

export function clickRow(sel: Selection, rows: FileRecord[], id: number, mods: ClickMods): Selection {
  const order = rows.map((r) => r.id);
  if (mods.shift && sel.anchor !== null && order.includes(sel.anchor)) {
    const a = order.indexOf(sel.anchor);
    const b = order.indexOf(id);
    if (b >= 0) {
      const [lo, hi] = a <= b ? [a, b] : [b, a];
      return { ids: order.slice(lo, hi + 1), anchor: sel.anchor };
    }
  }
  if (mods.toggle) {
    const ids = sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : [...sel.ids, id];
    return { ids, anchor: id };
  }
  return { ids: [id], anchor: id };
}

/** A right click on an unselected row selects it as a plain click would. */
export function rightClickRow(sel: Selection, id: number): Selection {
  return sel.ids.includes(id) ? sel : { ids: [id], anchor: id };
}

export function splitSnippet(snippet: string): { text: string; marked: boolean }[] {
  return snippet
    .split(/[\u0001\u0002]/)
    .map((text, i) => ({ text, marked: i % 2 === 1 }))
    .filter((p) => p.text !== "");
}

export function rowTip(file: FileRecord): string {
  const note =
    file.state === "Missing"
      ? " (missing: it is no longer in its folder)"
      : file.state === "Unavailable"
        ? " (unavailable: it cannot be reached right now)"
        : "";
  return `${file.path}${note}: click to see details (Ctrl or Shift to select several), double-click to preview it`;
}

export const KIND_ICONS: Record<DocKind, [string, string]> = {
  Pdf: ["#d93025", "P"],
  Word: ["#2b579a", "W"],
  Excel: ["#1d6f42", "X"],
  PowerPoint: ["#c43e1c", "P"],
  Text: ["#6b7280", "T"],
  Markdown: ["#374151", "M"],
  Rtf: ["#7c4dbc", "R"],
  OdText: ["#0f8a8a", "T"],
  OdSheet: ["#2f9e44", "S"],
  OdPres: ["#b8860b", "P"],
  Other: ["#9ca3af", "?"],
};

/** Column width after a grip key press, or null for other keys. */
export function gripKey(width: number, key: string): number | null {
  if (key === "ArrowLeft") return clampColumn(width - 10);
  if (key === "ArrowRight") return clampColumn(width + 10);
  return null;
}

export const gripDrag = (start: number, dx: number) => clampColumn(start + dx);

export const SEPARATOR = 5;

export function leftPaneWidth(start: number, dx: number, area: number, right: number): number {
  const max = Math.max(480, area - right - 2 * SEPARATOR - 320);
  return Math.min(max, Math.max(PANE_LEFT_MIN, start + dx));
}

export function rightPaneWidth(start: number, dx: number, area: number, left: number): number {
  const max = Math.max(520, area - left - 2 * SEPARATOR - 320);
  return Math.min(max, Math.max(PANE_RIGHT_MIN, start - dx));
}

/** Where each row starts: `offsets[i]` is the sum of the heights before row i, `offsets[n]` the whole. */
export function rowOffsets(n: number, height: (i: number) => number): Float64Array {
  const out = new Float64Array(n + 1);
  for (let i = 0; i < n; i++) out[i + 1] = out[i] + height(i);
  return out;
}

/**
 * The rows to draw, [start, end), for a view of `height` pixels from `top`
 * within the rows, with `margin` pixels more on each side so that a short
 * scroll never shows a gap before the next rows are drawn.
 */
export function rowWindow(offsets: Float64Array, top: number, height: number, margin: number): [number, number] {
  const n = offsets.length - 1;
  // the first row for which `past` holds, or n
  const first = (past: (i: number) => boolean) => {
    let lo = 0;
    let hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (past(mid)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  const from = Math.max(0, top - margin);
  const to = top + height + margin;
  const start = first((i) => offsets[i + 1] > from);
  const end = first((i) => offsets[i] >= to);
  return [Math.min(start, end), end];
}

/** Widths in px of texts set in one font, in their order. */
export type Measure = (texts: string[]) => number[];

const KINDS: DocKind[] = [
  "Pdf", "Word", "Excel", "PowerPoint", "Text", "Markdown", "Rtf", "OdText", "OdSheet", "OdPres", "Other",
];
const CLOUD_MARK = 18;

/**
 * The widest texts the type, date and size cells can hold, found with the
 * list's own font: each kind's label, and a date and a size made of the
 * widest day, month, digits and unit the formats can write. Two calls of
 * `measure`, each with every text it needs (one layout each).
 */
export function widestCellTexts(measure: Measure): { type: string[]; date: string[]; size: string[] } {
  const digits = [..."0123456789"];
  const days = Array.from({ length: 31 }, (_, i) => periodLabel({ year: 2000, month: 1, day: i + 1 }));
  const months = Array.from({ length: 12 }, (_, i) => periodLabel({ year: 2000, month: i + 1, day: 1 }));
  const units = ["B", "KB", "MB", "GB"];
  const groups = [digits, digits.slice(1), days, months, units.map((u) => `1 ${u}`)];
  const widths = measure(groups.flat());
  // the index within each group of its widest text
  let at = 0;
  const [d, lead, day, month, unit] = groups.map((g) => {
    let best = 0;
    for (let i = 1; i < g.length; i++) if (widths[at + i] > widths[at + best]) best = i;
    at += g.length;
    return best;
  });
  const digit = digits[d];
  const year = Number(digits[lead + 1] + digit.repeat(3));
  return {
    type: KINDS.map(kindLabel),
    date: [periodLabel({ year, month: month + 1, day: day + 1 }), "Unknown"],
    // four digits before the point: 1023.9 KB; bytes go up to 1023 B
    size: [`1${digit.repeat(3)}.${digit} ${units[unit]}`, `1${digit.repeat(3)} B`],
  };
}

/**
 * What each column needs to show its title (`titles`: every text its header
 * can show) and, for the type, cloud, date and size columns, whatever its
 * cells can hold; `cell` measures in the rows' font, `head` in the header's.
 */
export function columnNeeds(
  cell: Measure,
  head: Measure,
  titles: Partial<Record<ColumnId, string[]>>,
): Partial<Columns> {
  const out: Partial<Columns> = {};
  const most = (id: ColumnId, texts: string[], widths: number[], from: number) => {
    for (let i = 0; i < texts.length; i++) out[id] = Math.max(out[id] ?? 0, widths[from + i]);
    return from + texts.length;
  };
  const heads = Object.entries(titles) as [ColumnId, string[]][];
  const headWidths = head(heads.flatMap(([, t]) => t));
  heads.reduce((from, [id, texts]) => most(id, texts, headWidths, from), 0);
  const cells = widestCellTexts(cell);
  const list: [ColumnId, string[]][] = [["type", cells.type], ["date", cells.date], ["size", cells.size]];
  const cellWidths = cell(list.flatMap(([, t]) => t));
  list.reduce((from, [id, texts]) => most(id, texts, cellWidths, from), 0);
  out.cloud = Math.max(out.cloud ?? 0, CLOUD_MARK);
  return out;
}
