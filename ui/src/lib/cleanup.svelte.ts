// The Clean up tab: its tools and the page of identical documents.
import { errorText, type Api } from "./api";
import { plural, formatSize } from "./format";
import type { DupGroup, FileRecord } from "./types";

export interface Tool {
  id: string;
  label: string;
  hint: string;
}

export const TOOLS: Tool[] = [
  {
    id: "duplicates",
    label: "Duplicates",
    hint: "Find identical copies of the same document and move the extras to the bin",
  },
];

export function toolOf(id: string): Tool {
  return TOOLS.find((t) => t.id === id) ?? TOOLS[0];
}

// Mac and the freedesktop desktops of Linux both call it the Trash.
export const binName = (userAgent: string) =>
  /mac|linux/.test(userAgent.toLowerCase()) ? "Trash" : "Recycle Bin";

export const SHOWN_STEP = 50;

export type Choices = Map<string, number>;

export const keeperOf = (g: DupGroup, choices: Choices) => choices.get(g.hash) ?? g.suggestedKeeper;

export const extrasOf = (g: DupGroup, choices: Choices): FileRecord[] => {
  const keep = keeperOf(g, choices);
  return g.files.filter((f) => f.id !== keep);
};

export const allExtras = (groups: DupGroup[], choices: Choices): FileRecord[] =>
  groups.flatMap((g) => extrasOf(g, choices));

const totalSize = (files: FileRecord[]) => files.reduce((s, f) => s + f.size, 0);

export function summaryText(groups: DupGroup[], choices: Choices): string {
  const extras = allExtras(groups, choices);
  return (
    `${plural(groups.length, "set")} of identical documents: ` +
    `${plural(extras.length, "extra copy", "extra copies")}, ${formatSize(totalSize(extras))}.`
  );
}

export function moveAllTip(extras: number, bin: string): string {
  return (
    `Move all ${plural(extras, "extra copy", "extra copies")}, in every set, to the ${bin}. ` +
    "The one marked Keep in each set stays."
  );
}

export function moveSetTip(g: DupGroup, choices: Choices, bin: string): string {
  return `Move the ${plural(extrasOf(g, choices).length, "copy not", "copies not")} marked Keep in this set to the ${bin}`;
}

export function confirmMessage(files: FileRecord[], bin: string): string {
  return (
    `${plural(files.length, "file")} (${formatSize(totalSize(files))}) will be moved to the ${bin}. ` +
    `The one marked “Keep” in each set stays where it is. You can get them back from the ${bin}.`
  );
}

export const moreLine = (shown: number, total: number) =>
  `Showing ${shown.toLocaleString()} of ${total.toLocaleString()} sets.`;

export class DuplicatesPage {
  groups = $state.raw<DupGroup[]>([]);
  loaded = $state(false);
  busy = $state(false);
  error = $state<string | null>(null);
  pending = $state.raw<FileRecord[] | null>(null);
  choices = $state.raw<Choices>(new Map());
  shown = $state(SHOWN_STEP);
  #api: Pick<Api, "duplicateGroups" | "removeDuplicates">;
  #changed: () => void;

  constructor(api: Pick<Api, "duplicateGroups" | "removeDuplicates">, changed: () => void) {
    this.#api = api;
    this.#changed = changed;
  }

  get extras(): FileRecord[] {
    return allExtras(this.groups, this.choices);
  }

  get visible(): DupGroup[] {
    return this.groups.slice(0, this.shown);
  }

  async load(): Promise<void> {
    try {
      const groups = await this.#api.duplicateGroups();
      const hashes = new Set(groups.map((g) => g.hash));
      this.groups = groups;
      this.choices = new Map([...this.choices].filter(([hash]) => hashes.has(hash)));
      this.error = null;
    } catch (e) {
      this.error = errorText(e);
    }
    this.loaded = true;
  }

  choose(g: DupGroup, id: number): void {
    this.choices = new Map(this.choices).set(g.hash, id);
  }

  showMore(): void {
    this.shown += SHOWN_STEP;
  }

  askAll(): void {
    this.pending = this.extras;
  }

  askSet(g: DupGroup): void {
    this.pending = extrasOf(g, this.choices);
  }

  cancel(): void {
    this.pending = null;
  }

  async confirm(): Promise<void> {
    const files = this.pending;
    if (!files) return;
    this.pending = null;
    this.busy = true;
    this.error = null;
    try {
      await this.#api.removeDuplicates(files.map((f) => f.id));
      await this.load();
      this.#changed();
    } catch (e) {
      this.error = errorText(e);
    } finally {
      this.busy = false;
    }
  }
}
