// URLs of the preview scheme and the facts it answers about a preview.
import { convertFileSrc } from "./bridge";

export interface PreviewOptions {
  unit?: number | null;
  q?: string | null;
}

export function previewUrl(id: number, options: PreviewOptions = {}): string {
  const base = convertFileSrc(`preview/${id}`, "tavix");
  const params: string[] = [];
  if (options.unit !== undefined && options.unit !== null) params.push(`unit=${options.unit}`);
  if (options.q) params.push(`q=${encodeURIComponent(options.q)}`);
  return params.length ? `${base}?${params.join("&")}` : base;
}

export type PreviewKind = "flow" | "slides" | "sheets";

export interface PreviewInfo {
  kind: PreviewKind;
  units: number;
  unitNames?: string[];
  size?: [number, number];
  pages?: number;
}

const KINDS: readonly string[] = ["flow", "slides", "sheets"];

/** Checks the facts' form; anything unexpected gives nothing. */
export function parsePreviewInfo(value: unknown): PreviewInfo | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.kind !== "string" || !KINDS.includes(v.kind)) return null;
  if (typeof v.units !== "number" || !Number.isInteger(v.units) || v.units < 0) return null;
  const info: PreviewInfo = { kind: v.kind as PreviewKind, units: v.units };
  if (Array.isArray(v.unitNames) && v.unitNames.every((n) => typeof n === "string")) {
    info.unitNames = v.unitNames as string[];
  }
  if (Array.isArray(v.size)) {
    const [w, h] = v.size as unknown[];
    if (typeof w === "number" && typeof h === "number" && Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0) {
      info.size = [w, h];
    }
  }
  if (typeof v.pages === "number" && Number.isInteger(v.pages) && v.pages >= 1) info.pages = v.pages;
  return info;
}

export async function previewInfo(id: number): Promise<PreviewInfo | null> {
  try {
    const answer = await fetch(convertFileSrc(`preview-info/${id}`, "tavix"));
    if (!answer.ok) return null;
    return parsePreviewInfo(await answer.json());
  } catch {
    return null;
  }
}
