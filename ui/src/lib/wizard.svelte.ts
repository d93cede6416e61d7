// The welcome and the Add folders dialog: the suggested folders, their
// ticks, and adding the ticked ones.
import { errorText, type Api } from "./api";
import { invoke } from "./bridge";
import { initialTicks, normalPath, setTick, watchConflict, type Row } from "./folders";

/** The shell's folder chooser; null when the user cancels. */
export type FolderChooser = () => Promise<string | null>;

export const chooseFolder: FolderChooser = async () => {
  const picked = await invoke<unknown>("plugin:dialog|open", {
    options: { directory: true, multiple: false, title: "Choose a folder of documents" },
  });
  return typeof picked === "string" ? picked : null;
};

export class FolderPicker {
  rows = $state<Row[]>([]);
  searching = $state(true);
  message = $state("");
  busy = $state(false);
  readonly watched: string[];
  #api: Api;
  #choose: FolderChooser;

  constructor(api: Api, choose: FolderChooser = chooseFolder, watched: string[] = []) {
    this.#api = api;
    this.#choose = choose;
    this.watched = watched;
  }

  get ticked(): Row[] {
    return this.rows.filter((r) => r.ticked);
  }

  async load(): Promise<void> {
    this.searching = true;
    try {
      this.rows = initialTicks(await this.#api.suggestFolders());
    } catch (e) {
      this.message = errorText(e);
    } finally {
      this.searching = false;
    }
  }

  tick(path: string, ticked: boolean): void {
    this.message = "";
    this.rows = setTick(this.rows, path, ticked);
  }

  async addAnother(): Promise<void> {
    let path: string | null;
    try {
      path = await this.#choose();
    } catch (e) {
      this.message = errorText(e);
      return;
    }
    if (path === null) return;
    if (this.rows.some((r) => normalPath(r.path) === normalPath(path))) {
      this.message = "That folder is already in the list.";
      return;
    }
    const conflict = watchConflict(path, this.watched);
    if (conflict !== null) {
      this.message = conflict;
      return;
    }
    this.message = "";
    try {
      const found = await this.#api.survey(path);
      this.rows = [...this.rows, { ...found, ticked: false }];
      if (!found.unreadable) this.rows = setTick(this.rows, found.path, true);
    } catch (e) {
      this.message = errorText(e);
    }
  }
}

export type Step = 1 | 2 | 3 | 4;

export class WelcomeModel {
  step = $state<Step>(1);
  autoTags = $state(false);
  downloadSize = $state(0);
  readonly picker: FolderPicker;
  readonly added = new Set<string>();
  #api: Api;
  #done: () => Promise<unknown>;

  constructor(api: Api, done: () => Promise<unknown>, choose: FolderChooser = chooseFolder) {
    this.#api = api;
    this.#done = done;
    this.picker = new FolderPicker(api, choose);
  }

  /** Asks for the suggestions and the download size at the same time. */
  open(): Promise<unknown> {
    const status = this.#api.analysisStatus().then(
      (s) => {
        this.downloadSize = s.downloadBytes;
      },
      () => undefined,
    );
    return Promise.all([status, this.picker.load()]);
  }

  next(): void {
    if (this.step < 4) this.step = (this.step + 1) as Step;
  }

  back(): void {
    if (this.step > 1) this.step = (this.step - 1) as Step;
  }

  /** Adds the ticked folders one by one, then turns Auto tags on if asked. */
  async start(): Promise<boolean> {
    const p = this.picker;
    p.busy = true;
    p.message = "";
    try {
      for (const row of p.ticked) {
        if (this.added.has(row.path)) continue;
        await this.#api.addFolder(row.path, false);
        this.added.add(row.path);
      }
      if (this.autoTags) await this.#api.setAnalysis(true);
    } catch (e) {
      p.message = errorText(e);
      p.busy = false;
      return false;
    }
    await this.#done();
    p.busy = false;
    return true;
  }
}

/** Adds every ticked folder of the Add folders dialog. */
export async function addTicked(picker: FolderPicker, api: Api): Promise<boolean> {
  picker.busy = true;
  picker.message = "";
  try {
    for (const row of picker.ticked) await api.addFolder(row.path, false);
  } catch (e) {
    picker.message = errorText(e);
    picker.busy = false;
    return false;
  }
  picker.busy = false;
  return true;
}
