// Rules that keep the ticked folders of a suggestion list from overlapping.
import { plural } from "./format";
import type { Suggestion } from "./types";

export interface Row extends Suggestion {
  ticked: boolean;
}

export function normalPath(path: string): string {
  return path.replace(/\\/g, "/").replace(/\/+$/, "").toLowerCase();
}

/** Whether a lies inside b (never when they are the same folder). */
export function isInside(a: string, b: string): boolean {
  const na = normalPath(a);
  const nb = normalPath(b);
  return na !== nb && na.startsWith(`${nb}/`);
}

export function overlaps(a: string, b: string): boolean {
  return normalPath(a) === normalPath(b) || isInside(a, b) || isInside(b, a);
}

export function initialTicks(suggestions: Suggestion[]): Row[] {
  const rows = suggestions.map((s) => ({
    ...s,
    ticked: s.documents > 0 && s.name !== "Downloads" && !s.unreadable,
  }));
  const outer = rows.filter((r) => r.ticked);
  return rows.map((r) =>
    r.ticked && outer.some((o) => o !== r && isInside(r.path, o.path)) ? { ...r, ticked: false } : r,
  );
}

export function setTick(rows: Row[], path: string, ticked: boolean): Row[] {
  return rows.map((r) => {
    if (r.path === path) return { ...r, ticked };
    if (ticked && overlaps(r.path, path)) return { ...r, ticked: false };
    return r;
  });
}

export function watchConflict(chosen: string, watched: string[]): string | null {
  const hit = watched.find((w) => overlaps(chosen, w));
  if (hit === undefined) return null;
  if (normalPath(hit) === normalPath(chosen)) return "Tavix already watches that folder.";
  if (isInside(chosen, hit)) return `That folder is inside ${hit}, which Tavix already watches.`;
  return `${hit} is inside that folder and Tavix already watches it. Remove it first to watch the bigger folder.`;
}

export function pickedLabel(rows: Row[]): string {
  const n = rows.filter((r) => r.ticked).length;
  return n === 0 ? "No folders picked" : `${plural(n, "folder")} picked`;
}

export function surveyLabel(s: Suggestion): string {
  if (s.unreadable) return "Cannot be opened";
  if (s.documents === 0) return "No documents";
  return `${s.capped ? "at least " : ""}${plural(s.documents, "document")}`;
}
