// One wrapper per backend command; the argument keys are the backend's.
// "gen" is the browse list's generation: a newer one stops the older requests.
import { invoke } from "./bridge";
import type {
  ActivityStatus, AnalysisStatus, AutoCategory, BuildInfo, CloudFile, DocKind,
  DupGroup, FileRecord, FolderInfo, FolderNode, FreeReport, Hit, Query,
  Suggestion, TagInfo, UndoEvent, UndoState, YearNode,
} from "./types";

type Ids = number[];

export const api = {
  listFolders: () => invoke<FolderInfo[]>("list_folders"),
  folderTree: (q: Query, gen?: number) => invoke<FolderNode[]>("folder_tree", { q, gen }),
  addFolder: (path: string, fetchCloud: boolean) => invoke<number>("add_folder", { path, fetchCloud }),
  listFiles: (q: Query, gen?: number) => invoke<FileRecord[]>("list_files", { q, gen }),
  typeCounts: (q: Query, gen?: number) => invoke<[DocKind, number][]>("type_counts", { q, gen }),
  tagCounts: (q: Query, gen?: number) => invoke<[number, number][]>("tag_counts", { q, gen }),
  autoCounts: (q: Query, gen?: number) => invoke<[string, number][]>("auto_counts", { q, gen }),
  dateTree: (q: Query, gen?: number) => invoke<YearNode[]>("date_tree", { q, gen }),
  openFile: (id: number) => invoke<null>("open_file", { id }),
  openViewerWindow: () => invoke<null>("open_viewer_window"),
  showInFolder: (id: number) => invoke<null>("show_in_folder", { id }),
  pdfUrl: (id: number) => invoke<string | null>("pdf_url", { id }),
  cloudStatus: (ids: Ids) => invoke<CloudFile[]>("cloud_status", { ids }),
  freeSpace: (ids: Ids) => invoke<FreeReport>("free_space", { ids }),
  copyFile: (id: number) => invoke<null>("copy_file", { id }),
  copyPath: (id: number) => invoke<null>("copy_path", { id }),
  searchFiles: (q: Query, limit: number, gen?: number) => invoke<Hit[]>("search_files", { q, limit, gen }),
  fileCopies: (id: number) => invoke<FileRecord[]>("file_copies", { id }),
  duplicateGroups: () => invoke<DupGroup[]>("duplicate_groups"),
  removeDuplicates: (ids: Ids) => invoke<null>("remove_duplicates", { ids }),
  suggestFolders: () => invoke<Suggestion[]>("suggest_folders"),
  survey: (path: string) => invoke<Suggestion>("survey", { path }),
  setFetchCloud: (id: number, fetch: boolean) => invoke<null>("set_fetch_cloud", { id, fetch }),
  removeFolder: (id: number) => invoke<null>("remove_folder", { id }),
  buildInfo: () => invoke<BuildInfo>("build_info"),
  isDebugBuild: () => invoke<boolean>("is_debug_build"),
  dataFolderPath: () => invoke<string>("data_folder_path"),
  openDataFolder: () => invoke<null>("open_data_folder"),
  resetLibrary: () => invoke<null>("reset_library"),
  activityStatus: () => invoke<ActivityStatus>("activity_status"),
  analysisStatus: () => invoke<AnalysisStatus>("analysis_status"),
  setAnalysis: (enabled: boolean) => invoke<AnalysisStatus>("set_analysis", { enabled }),
  rerunAnalysis: () => invoke<AnalysisStatus>("rerun_analysis"),
  autoCategories: () => invoke<AutoCategory[]>("auto_categories"),
  autoTagsOf: (id: number) => invoke<string[]>("auto_tags_of", { id }),
  listTags: () => invoke<TagInfo[]>("list_tags"),
  tagsOf: (id: number) => invoke<TagInfo[]>("tags_of", { id }),
  renameTag: (id: number, name: string) => invoke<null>("rename_tag", { id, name }),
  deleteTag: (id: number) => invoke<null>("delete_tag", { id }),
  tagFilesAs: (ids: Ids, name: string) => invoke<number>("tag_files_as", { ids, name }),
  untagFiles: (ids: Ids, tag: number) => invoke<null>("untag_files", { ids, tag }),
  undoState: () => invoke<UndoState>("undo_state"),
  undo: () => invoke<UndoEvent | null>("undo"),
  redo: () => invoke<UndoEvent | null>("redo"),
};

export type Api = typeof api;

/** The text a user reads for a failed call: its "message", else the value as text. */
export function errorText(failure: unknown): string {
  if (failure !== null && typeof failure === "object" && "message" in failure) {
    const m = (failure as { message: unknown }).message;
    if (typeof m === "string") return m;
    if (m !== undefined && m !== null) return String(m);
  }
  if (typeof failure === "string") return failure;
  try {
    const json = JSON.stringify(failure);
    if (json !== undefined && typeof failure === "object" && failure !== null) return json;
  } catch {
    // fall through to plain conversion
  }
  return String(failure);
}
