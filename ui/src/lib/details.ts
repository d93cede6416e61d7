// Texts of the details pane, the cloud marks and the document actions.
import type { MenuItemSpec } from "./menu";
import type { Notice } from "./notices.svelte";
import { plural } from "./format";
import type { CloudFile, ExtractState, FileState, FreeReport } from "./types";

export const STATE_LABELS: Record<FileState, string> = {
  Ok: "OK",
  Missing: "Missing",
  Unavailable: "Unavailable",
  NotDownloaded: "Not downloaded",
};

export const STATE_COLOURS: Record<FileState, string> = {
  Ok: "#1d6f42",
  Missing: "#b00020",
  Unavailable: "#b00020",
  NotDownloaded: "#1a4fc4",
};

export const STATE_TIPS: Record<FileState, string> = {
  Ok: "The document is in its folder and can be opened.",
  Missing:
    "The document is no longer in its folder (deleted or moved). Tavix keeps its tags in case it comes back.",
  Unavailable:
    "The document is in a folder or drive that cannot be reached right now (a drive that is unplugged, for example).",
  NotDownloaded: "The document is kept online by a cloud service and has not been downloaded to this computer.",
};

const EXTRACT_LINES: Partial<Record<ExtractState, string>> = {
  NoText: "No text (scan)",
  Encrypted: "Password protected",
  TooLarge: "Too large to read",
  Corrupt: "Could not be read",
  Unsupported: "Not readable",
};

export function extractLine(state: ExtractState | null): string | null {
  return state === null ? null : (EXTRACT_LINES[state] ?? null);
}

export function cloudFact(c: CloudFile): string {
  return `${c.provider}, ${c.onlineOnly ? "online only" : "downloaded"}`;
}

export function cloudMarkTip(c: CloudFile): string {
  return c.onlineOnly
    ? `Online only: kept in ${c.provider}, and downloaded when it is opened`
    : `Downloaded: a copy is on this computer, kept in ${c.provider}`;
}

/** Whether some selected document has a local copy that its cloud app can free. */
export function canFree(selection: number[], cloud: Map<number, CloudFile>): boolean {
  return selection.some((id) => {
    const c = cloud.get(id);
    return c !== undefined && c.canFree && !c.onlineOnly;
  });
}

export function freeSpaceNotice(r: FreeReport): Notice {
  if (r.problem && r.freed === 0) {
    return { key: "free-space", kind: "problem", text: `Could not free space: ${r.problem}.` };
  }
  const others = r.problem ? `. Others could not be freed: ${r.problem}` : "";
  return {
    key: "free-space",
    kind: "info",
    text: `Asked the cloud app to free the space of ${plural(r.freed, "document")}${others}.`,
  };
}

/** The row context menu: four groups, only Free up space can be disabled. */
export function rowMenuGroups(freeable: boolean): MenuItemSpec[][] {
  return [
    [
      { id: "preview", label: "Preview", enabled: true },
      { id: "open-file", label: "Open", enabled: true },
    ],
    [{ id: "show-in-folder", label: "Show in folder", enabled: true }],
    [
      { id: "copy-file", label: "Copy", enabled: true },
      { id: "copy-path", label: "Copy path", enabled: true },
    ],
    [{ id: "free-space", label: "Free up space", enabled: freeable }],
  ];
}
