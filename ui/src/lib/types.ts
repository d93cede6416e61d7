// Records as the backend sends them.

export type DocKind =
  | "Pdf" | "Word" | "Excel" | "PowerPoint" | "Text" | "Markdown"
  | "Rtf" | "OdText" | "OdSheet" | "OdPres" | "Other";

export type FileState = "Ok" | "Missing" | "Unavailable" | "NotDownloaded";
export type ExtractState = "Ok" | "NoText" | "Encrypted" | "TooLarge" | "Corrupt" | "Unsupported";
export type DateKind = "Created" | "Modified";
export type Sort =
  | "PathAz" | "PathZa" | "NameAz" | "NameZa" | "SizeSmallest" | "SizeLargest"
  | "DateNewest" | "DateOldest" | "Relevance";

export interface FileRecord {
  id: number;
  path: string;
  size: number;
  kind: DocKind;
  created: number | null;
  modified: number;
  hash: string | null;
  state: FileState;
  extract: ExtractState | null;
  title: string | null;
  pages: number | null;
  copies: number;
}

export interface DateFilter {
  year: number;
  month: number | null;
  day: number | null;
}

export interface Query {
  kinds?: DocKind[];
  date?: DateFilter | null;
  dateKind?: DateKind;
  folder?: number | null;
  subdir?: string | null;
  text?: string | null;
  tag?: number | null;
  auto?: string | null;
  id?: number | null;
  collapse?: boolean;
  sort?: Sort;
  limit?: number | null;
  offset?: number;
}

export interface Hit {
  file: FileRecord;
  snippet: string;
}

export interface TagInfo {
  id: number;
  name: string;
  count: number;
}

export interface DupGroup {
  hash: string;
  files: FileRecord[];
  suggestedKeeper: number;
}

export interface DirNode {
  name: string;
  path: string;
  count: number;
  children: DirNode[];
}

export interface FolderNode {
  folderId: number;
  path: string;
  count: number;
  children: DirNode[];
}

export interface DayNode { day: number; count: number }
export interface MonthNode { month: number; count: number; days: DayNode[] }
export interface YearNode { year: number; count: number; months: MonthNode[] }

export interface UndoState {
  undo: string | null;
  redo: string | null;
}

export interface UndoEvent {
  what: "done" | "undone" | "redone" | "failed";
  label: string;
  note: boolean;
  tables: string[];
  state: UndoState;
}

export interface FolderInfo {
  id: number;
  path: string;
  fetchCloud: boolean;
  files: number;
  unavailable: boolean;
}

export interface Suggestion {
  path: string;
  name: string;
  cloud: boolean;
  documents: number;
  onlineOnly: number;
  onlineOnlyBytes: number;
  capped: boolean;
  unreadable: boolean;
}

export interface CloudFile {
  id: number;
  provider: string;
  onlineOnly: boolean;
  canFree: boolean;
}

export interface FreeReport {
  freed: number;
  skipped: number;
  problem: string | null;
}

export interface AutoCategory {
  id: string;
  name: string;
  count: number;
}

export type AnalysisPhase = "off" | "idle" | "downloading" | "loading" | "tagging" | "failed";

export interface AnalysisStatus {
  enabled: boolean;
  modelReady: boolean;
  phase: AnalysisPhase;
  done: number;
  total: number;
  pending: number;
  message: string | null;
  modelName: string;
  downloadBytes: number;
}

export interface ActivityStatus {
  scanning: number;
  readDone: number;
  readTotal: number;
  error: string | null;
}

export interface BuildInfo {
  commit: string;
  modified: boolean;
}

export const initialAnalysis = (): AnalysisStatus => ({
  enabled: false,
  modelReady: false,
  phase: "off",
  done: 0,
  total: 0,
  pending: 0,
  message: null,
  modelName: "",
  downloadBytes: 0,
});

export const initialActivity = (): ActivityStatus => ({
  scanning: 0,
  readDone: 0,
  readTotal: 0,
  error: null,
});
