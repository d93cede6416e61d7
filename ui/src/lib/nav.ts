// Rules of the navigation pane: section headers, the date grid, the folder tree.
import type { BrowseQuery } from "./browse";
import { baseName, kindLabel, periodLabel } from "./format";
import { storeValue, type NavSection } from "./storage";
import type { AutoCategory, DateFilter, DirNode, FolderInfo, FolderNode, TagInfo } from "./types";

export const SECTIONS: { id: NavSection; label: string }[] = [
  { id: "when", label: "When" },
  { id: "mytags", label: "Tags" },
  { id: "auto", label: "Auto tags" },
  { id: "types", label: "Document types" },
  { id: "folders", label: "Folders" },
];

export function toggleSection(collapsed: NavSection[], id: NavSection): NavSection[] {
  const next = collapsed.includes(id) ? collapsed.filter((x) => x !== id) : [...collapsed, id];
  storeValue("nav.collapsed", next);
  return next;
}

export interface NavLists {
  tags: TagInfo[];
  categories: AutoCategory[];
  folders: FolderInfo[];
}

/** The choice a collapsed section shows after its label, or "". */
export function sectionChoice(id: NavSection, q: BrowseQuery, lists: NavLists): string {
  switch (id) {
    case "when":
      return q.date ? periodLabel(q.date) : "";
    case "mytags":
      return lists.tags.find((t) => t.id === q.tag)?.name ?? "";
    case "auto":
      return lists.categories.find((c) => c.id === q.auto)?.name ?? "";
    case "types":
      return q.kinds.map(kindLabel).join(", ");
    case "folders": {
      if (q.folder === null) return "";
      if (q.subdir) return baseName(q.subdir);
      const f = lists.folders.find((x) => x.id === q.folder);
      return f ? folderRowLabel(f.path) : "";
    }
  }
}

export function sectionTip(id: NavSection, label: string, open: boolean, lists: NavLists): string {
  if (id === "mytags" && lists.tags.length === 0) {
    return "Tag documents in the details panel on the right and your tags are listed here.";
  }
  if (id === "auto" && lists.categories.length === 0) {
    return "Auto tags are off, or have not found anything yet. Switch them on in Settings.";
  }
  return `${open ? "Hide" : "Show"} ${label.toLowerCase()}`;
}

const norm = (d: DateFilter | null) =>
  d === null ? null : [d.year, d.month ?? null, d.day ?? null].join("-");

/** The When section's toggle rule: the same period clears the filter. */
export function applyPeriod(current: DateFilter | null, period: DateFilter): DateFilter | null {
  return norm(current) === norm(period) ? null : period;
}

export const yearActive = (q: DateFilter | null, year: number) => q !== null && q.year === year;
export const monthActive = (q: DateFilter | null, year: number, month: number) =>
  q !== null && q.year === year && q.month === month;
export const dayActive = (q: DateFilter | null, year: number, month: number, day: number) =>
  q !== null && q.year === year && q.month === month && q.day === day;

export interface OpenDate {
  year: number | null;
  month: { year: number; month: number } | null;
}

/** What the date filter opens each time the pane receives the query. */
export function openFromFilter(open: OpenDate, date: DateFilter | null): OpenDate {
  if (date === null) return open;
  return {
    year: date.year,
    month: date.month ? { year: date.year, month: date.month } : open.month,
  };
}

/** A click on a year: open or close it, and the period by the toggle rule. */
export function clickYear(open: OpenDate, date: DateFilter | null, year: number): { open: OpenDate; date: DateFilter | null } {
  const next = applyPeriod(date, { year, month: null, day: null });
  const opened = open.year === year ? null : year;
  // an open year whose filter only narrows stays open: the click re-opens it from the filter
  return { open: openFromFilter({ ...open, year: opened }, next), date: next };
}

export function clickMonth(open: OpenDate, date: DateFilter | null, year: number, month: number) {
  const next = applyPeriod(date, { year, month, day: null });
  return { open: { ...open, month: { year, month } }, date: next };
}

const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

export function weekday(year: number, month: number, day: number): { name: string; weekend: boolean } {
  const d = new Date(year, month - 1, day).getDay();
  return { name: WEEKDAYS[d], weekend: d === 0 || d === 6 };
}

export function autoTip(c: AutoCategory, active: boolean): string {
  if (active) return "Stop showing only these documents";
  const a = c.name === "CV" ? "a CV" : `a ${c.name.toLowerCase()}`;
  return `Show only the documents Tavix reckons are ${a}`;
}

export function folderRowLabel(path: string): string {
  return baseName(path) || path;
}

export function parentPath(path: string): string {
  const i = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return i < 0 ? "" : path.slice(0, i);
}

/** Paths to open so that the chosen nested folder shows. */
export function openForSubdir(q: BrowseQuery, tree: FolderNode[]): string[] {
  if (q.subdir === null || q.folder === null) return [];
  const root = tree.find((f) => f.folderId === q.folder);
  if (!root) return [];
  const paths = [root.path];
  let p = q.subdir;
  const top = root.path.replace(/[/\\]+$/, "");
  // walk up from the chosen folder to, not including, the library folder
  for (let guard = 0; p !== "" && p !== top && p.length > top.length && guard < 4096; guard++) {
    paths.push(p);
    p = parentPath(p);
  }
  return paths;
}

export function folderActive(q: BrowseQuery, folderId: number, path: string | null): boolean {
  return q.folder === folderId && q.subdir === path;
}

export function folderTip(path: string, active: boolean): string {
  return active ? `Stop showing only ${path}` : `Show only documents in ${path}, and in the folders inside it`;
}

export interface FolderRow {
  folderId: number;
  /** null for the library folder itself */
  subdir: string | null;
  path: string;
  label: string;
  count: number;
  depth: number;
  hasChildren: boolean;
  open: boolean;
}

/** The visible rows of the folder tree, walked without recursion. */
export function folderRows(tree: FolderNode[], isOpen: (path: string) => boolean): FolderRow[] {
  const rows: FolderRow[] = [];
  for (const root of tree) {
    const rootOpen = isOpen(root.path);
    rows.push({
      folderId: root.folderId,
      subdir: null,
      path: root.path,
      label: folderRowLabel(root.path),
      count: root.count,
      depth: 0,
      hasChildren: root.children.length > 0,
      open: rootOpen,
    });
    if (!rootOpen) continue;
    const stack: { node: DirNode; depth: number }[] = [...root.children].reverse().map((node) => ({ node, depth: 1 }));
    while (stack.length) {
      const { node, depth } = stack.pop()!;
      const open = isOpen(node.path);
      rows.push({
        folderId: root.folderId,
        subdir: node.path,
        path: node.path,
        label: node.name,
        count: node.count,
        depth,
        hasChildren: node.children.length > 0,
        open,
      });
      if (open) for (const child of [...node.children].reverse()) stack.push({ node: child, depth: depth + 1 });
    }
  }
  return rows;
}
