// Tag usage over the selection and the rules of the tag picker.
import { plural } from "./format";
import type { TagInfo } from "./types";

/** Only this many selected documents are asked for their tags. */
export const USAGE_LIMIT = 50;
export const PICKER_ROWS = 6;
export const NAME_MAX = 60;

export interface TagUsage {
  id: number;
  name: string;
  /** How many of the asked documents carry the tag. */
  on: number;
}

/** The typed text with one leading "#" and extra white space taken out. */
function cleanName(text: string): string {
  let t = text.trim();
  if (t.startsWith("#")) t = t.slice(1);
  return t.split(/\s+/).filter((p) => p !== "").join(" ");
}

const tooLong = (name: string) => [...name].length > NAME_MAX;

/** The name a typed text stands for, or null when it gives none. */
export function tagName(text: string): string | null {
  const name = cleanName(text);
  if (name === "" || tooLong(name)) return null;
  return name;
}

const byName = (a: TagUsage, b: TagUsage) => a.name.localeCompare(b.name);

/** Every tag with the number of answers that hold it, sorted by name. */
export function buildUsage(tags: TagInfo[], answers: TagInfo[][]): TagUsage[] {
  const counts = new Map<number, number>();
  for (const answer of answers) {
    for (const id of new Set(answer.map((t) => t.id))) counts.set(id, (counts.get(id) ?? 0) + 1);
  }
  return tags.map((t) => ({ id: t.id, name: t.name, on: counts.get(t.id) ?? 0 })).sort(byName);
}

/** The tags every selected document carries. */
export function commonTags(usage: TagUsage[], selected: number): TagUsage[] {
  if (selected === 0) return [];
  return usage.filter((u) => u.on === selected);
}

export const selectedWords = (selected: number) => plural(selected, "selected document");

export interface PickerRow {
  tag: TagUsage;
  note: string;
  disabled: boolean;
  tip: string;
}

export interface PickerView {
  rows: PickerRow[];
  /** Matching tags beyond the shown rows. */
  more: number;
  /** The new name the create row offers, or null. */
  create: string | null;
  /** The line shown when there are neither rows nor a create row, or null. */
  empty: string | null;
}

export const NO_TAGS = "No tags yet. Type a name to make one.";
export const NAME_TOO_LONG = `A tag name can have at most ${NAME_MAX} characters.`;
export const noMatch = (text: string) => `No tag matches “${text}”.`;

function matches(usage: TagUsage[], needle: string): TagUsage[] {
  const n = needle.toLowerCase();
  return usage.filter((u) => u.name.toLowerCase().includes(n));
}

const hasName = (usage: TagUsage[], name: string) =>
  usage.find((u) => u.name.toLowerCase() === name.toLowerCase());

export function pickerView(usage: TagUsage[], text: string, selected: number): PickerView {
  const found = matches(usage, text.trim());
  const rows = found.slice(0, PICKER_ROWS).map((tag): PickerRow => {
    const all = tag.on === selected;
    return {
      tag,
      note: all ? "on all" : tag.on > 0 ? `on ${tag.on.toLocaleString()}` : "",
      disabled: all,
      tip: all ? "Every selected document has this tag" : "Put this tag on the selected documents",
    };
  });
  const name = tagName(text);
  const create = name !== null && !hasName(usage, name) ? name : null;
  let empty: string | null = null;
  if (rows.length === 0 && create === null) {
    // Say why nothing is offered: a name too long is not a library without tags.
    if (tooLong(cleanName(text))) empty = NAME_TOO_LONG;
    else if (usage.length === 0) empty = NO_TAGS;
    else empty = noMatch(text.trim());
  }
  return { rows, more: Math.max(0, found.length - PICKER_ROWS), create, empty };
}

export function moreLine(more: number): string {
  return `${more.toLocaleString()} more. Keep typing to narrow the list.`;
}

/** The name that Enter puts on the selection, or null when Enter does nothing. */
export function enterChoice(usage: TagUsage[], text: string, selected: number): string | null {
  const name = tagName(text);
  if (name === null) return null;
  const exact = hasName(usage, name);
  if (exact) return exact.on === selected ? null : exact.name;
  const found = matches(usage, name);
  if (found.length === 0) return name;
  if (found.length === 1) return found[0].on === selected ? null : found[0].name;
  return null;
}
