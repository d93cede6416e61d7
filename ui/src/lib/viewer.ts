// Rules of the preview pane and of the messages between the two windows.
import { previewUrl, type PreviewInfo } from "./preview";

export const ZOOM_STEPS = [50, 75, 100, 125, 150, 200] as const;
export const ZOOM_MIN = ZOOM_STEPS[0];
export const ZOOM_MAX = ZOOM_STEPS[ZOOM_STEPS.length - 1];

export function zoomIn(zoom: number): number {
  return ZOOM_STEPS.find((s) => s > zoom) ?? ZOOM_MAX;
}

export function zoomOut(zoom: number): number {
  return [...ZOOM_STEPS].reverse().find((s) => s < zoom) ?? ZOOM_MIN;
}

/** The zoom at which a slide fills the frame area, as a percentage. */
export function slideFit(facts: PreviewInfo | null, areaWidth: number, areaHeight: number): number {
  if (!facts || facts.kind !== "slides" || !facts.size) return 100;
  if (!(areaWidth > 0) || !(areaHeight > 0)) return 100;
  const [w, h] = facts.size;
  const scale = Math.min(areaWidth / ((w * 4) / 3), areaHeight / ((h * 4) / 3 + 32));
  return Math.max(10, Math.floor(96 * scale));
}

export const effectiveZoom = (fit: number, zoom: number) => Math.max(10, Math.round((fit * zoom) / 100));

export interface Position {
  flow: boolean;
  units: number;
  unit: number;
  /** Pages of a flow document, else the units. */
  count: number;
  position: number;
  noun: "page" | "slide" | "sheet";
  label: string;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function position(facts: PreviewInfo | null, unitIndex: number, pageIndex: number): Position {
  const units = facts ? facts.units : 1;
  const unit = units === 0 ? 0 : clamp(unitIndex, 0, units - 1);
  const flow = facts?.kind === "flow";
  if (flow) {
    const pages = facts.pages ?? 1;
    const pos = clamp(pageIndex, 0, pages - 1);
    return { flow, units, unit, count: pages, position: pos, noun: "page", label: `Page ${pos + 1} of ${pages}` };
  }
  const slides = facts?.kind === "slides";
  const name = facts?.unitNames?.[unit];
  return {
    flow: false,
    units,
    unit,
    count: units,
    position: unit,
    noun: slides ? "slide" : "sheet",
    label: slides ? `Slide ${unit + 1} of ${units}` : (name ?? `Sheet ${unit + 1}`),
  };
}

/** The frame's address for a document that is not a PDF. */
export function frameAddress(id: number, pos: Position, query: string): string {
  if (pos.flow) return `${previewUrl(id, { q: query })}#p${pos.position + 1}`;
  return previewUrl(id, { unit: pos.unit, q: query });
}

export const withoutFragment = (url: string) => {
  const i = url.indexOf("#");
  return i < 0 ? url : url.slice(0, i);
};

export type Step = -1 | 1 | "first" | "last";

export function stepTo(current: number, count: number, step: Step): number {
  if (count <= 0) return 0;
  if (step === "first") return 0;
  if (step === "last") return count - 1;
  return clamp(current + step, 0, count - 1);
}

export const PAGE_KEYS: Record<string, Step> = { PageUp: -1, PageDown: 1, Home: "first", End: "last" };
export const RELAYED_KEYS = ["Escape", "PageUp", "PageDown", "Home", "End"] as const;

export function relayedKey(data: unknown): string | null {
  if (data === null || typeof data !== "object") return null;
  const key = (data as { tavixKey?: unknown }).tavixKey;
  return typeof key === "string" && (RELAYED_KEYS as readonly string[]).includes(key) ? key : null;
}

/** Whether a key press belongs to something that edits text. */
export function fromEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if ((target as HTMLElement).isContentEditable) return true;
  return target.closest('input, textarea, select, [contenteditable="true"]') !== null;
}

export interface ViewerFile {
  id: number;
  kind: string;
  path: string;
}

export interface ViewerShow {
  file: ViewerFile;
  query: string;
  follow: boolean;
}

export const VIEWABLE_KINDS = [
  "Pdf", "Word", "Excel", "PowerPoint", "Text", "Markdown", "Rtf", "OdText", "OdSheet", "OdPres",
] as const;

export const QUERY_MAX = 500;

/** The first max UTF-16 units of a text, one fewer when the cut would split a surrogate pair. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}

export function parseViewerShow(payload: unknown): ViewerShow | null {
  if (payload === null || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  const f = p.file;
  if (f === null || typeof f !== "object" || Array.isArray(f)) return null;
  const { id, kind, path } = f as Record<string, unknown>;
  if (typeof id !== "number" || !Number.isInteger(id)) return null;
  if (typeof path !== "string") return null;
  if (typeof kind !== "string" || !(VIEWABLE_KINDS as readonly string[]).includes(kind)) return null;
  return {
    file: { id, kind, path },
    query: typeof p.query === "string" ? cutText(p.query, QUERY_MAX) : "",
    follow: p.follow === true,
  };
}
