// Display helpers shared by every screen.
import type { DateFilter, DocKind } from "./types";

const MONTHS = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
];

export function count(n: number): string {
  return n.toLocaleString();
}

export function plural(n: number, word: string, many?: string): string {
  return `${count(n)} ${n === 1 ? word : (many ?? `${word}s`)}`;
}

export function formatSize(bytes: number): string {
  const k = 1024;
  if (bytes < k) return `${bytes} B`;
  if (bytes < k * k) return `${(bytes / k).toFixed(1)} KB`;
  if (bytes < k * k * k) return `${(bytes / (k * k)).toFixed(1)} MB`;
  return `${(bytes / (k * k * k)).toFixed(1)} GB`;
}

export function monthName(month: number): string {
  return MONTHS[month - 1] ?? String(month);
}

function shortDay(year: number, month: number, day: number): string {
  return `${day} ${monthName(month).slice(0, 3)} ${year}`;
}

export function formatDate(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return "Unknown";
  const d = new Date(seconds * 1000);
  return shortDay(d.getFullYear(), d.getMonth() + 1, d.getDate());
}

export function periodLabel(f: DateFilter): string {
  if (f.month === null || f.month === undefined) return String(f.year);
  if (f.day === null || f.day === undefined) return `${monthName(f.month)} ${f.year}`;
  return shortDay(f.year, f.month, f.day);
}

const KIND_LABELS: Record<DocKind, string> = {
  Pdf: "PDF",
  Word: "Word",
  Excel: "Excel",
  PowerPoint: "PowerPoint",
  Text: "Text",
  Markdown: "Markdown",
  Rtf: "RTF",
  OdText: "ODText",
  OdSheet: "ODSheet",
  OdPres: "ODPres",
  Other: "Other",
};

export function kindLabel(kind: DocKind | string): string {
  return (KIND_LABELS as Record<string, string>)[kind] ?? kind;
}

function lastSeparator(path: string): number {
  return Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
}

export function baseName(path: string): string {
  return path.slice(lastSeparator(path) + 1);
}

export function dirName(path: string): string {
  const i = lastSeparator(path);
  return i < 0 ? "" : path.slice(0, i);
}
