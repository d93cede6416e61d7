// Pages, state lines and the licence list of the Settings tab.
import { count, formatSize, plural } from "./format";
import type { AnalysisStatus, Suggestion } from "./types";

export interface SettingsPage {
  id: string;
  label: string;
}

export const SETTINGS_PAGES: SettingsPage[] = [
  { id: "folders", label: "Document folders" },
  { id: "browse", label: "Browse" },
  { id: "preview", label: "Preview" },
  { id: "analysis", label: "Auto tags" },
  { id: "about", label: "About" },
];

export const DEVELOPER_PAGE: SettingsPage = { id: "developer", label: "Developer" };

export const pagesFor = (debug: boolean) => (debug ? [...SETTINGS_PAGES, DEVELOPER_PAGE] : SETTINGS_PAGES);

/** The page a stored id shows, and the button marked (none when the id names no page). */
export function resolvePage(id: string, debug: boolean): { page: string; marked: string | null } {
  return pagesFor(debug).some((p) => p.id === id) ? { page: id, marked: id } : { page: "about", marked: null };
}

const BUSY = ["downloading", "loading", "tagging"];
export const analysisBusy = (s: AnalysisStatus) => BUSY.includes(s.phase);

export function analysisLine(s: AnalysisStatus): { text: string; alert: boolean } {
  switch (s.phase) {
    case "downloading":
      return { text: `Downloading the language model: ${formatSize(s.done)} of ${formatSize(s.total)}`, alert: false };
    case "loading":
      return { text: "Starting the language model…", alert: false };
    case "tagging":
      return { text: `Working out document types: ${count(s.done)} of ${count(s.total)}`, alert: false };
    case "failed":
      return { text: s.message || "Auto tags stopped.", alert: true };
    default:
      return {
        text: s.pending > 0 ? `${plural(s.pending, "document")} waiting.` : "All documents are done.",
        alert: false,
      };
  }
}

export const analysisProgress = (s: AnalysisStatus) => (s.total > 0 ? Math.min(1, s.done / s.total) : 0);

/** The label of a folder's download box, or null when it has no online-only files. */
export function downloadLabel(s: Suggestion | undefined): string | null {
  if (!s || !(s.onlineOnly > 0)) return null;
  return ` Download online-only files (${plural(s.onlineOnly, "online-only file")}, ${formatSize(s.onlineOnlyBytes)})`;
}

export function buildLine(info: { commit: string; modified: boolean } | null): string {
  if (!info || !info.commit) return "";
  return `Build ${info.commit}${info.modified ? " (with changes not yet committed)" : ""}`;
}

export interface LicencePackage {
  name: string;
  version: string;
  url: string;
  note?: string;
}

export interface LicenceGroup {
  license: string;
  text: string;
  packages: LicencePackage[];
}

export interface LicenceEntry extends LicencePackage {
  index: number;
  license: string;
  text: string;
}

export function licenceEntries(groups: LicenceGroup[]): LicenceEntry[] {
  const flat = groups.flatMap((g) => g.packages.map((p) => ({ ...p, license: g.license, text: g.text, index: 0 })));
  flat.sort(
    (a, b) => a.name.localeCompare(b.name, undefined, { sensitivity: "base" }) || a.version.localeCompare(b.version),
  );
  return flat.map((e, i) => ({ ...e, index: i }));
}

export function filterLicences(entries: LicenceEntry[], filter: string): LicenceEntry[] {
  const f = filter.trim().toLowerCase();
  if (f === "") return entries;
  return entries.filter((e) => e.name.toLowerCase().includes(f) || e.license.toLowerCase().includes(f));
}
