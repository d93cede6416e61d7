import { describe, expect, it } from "vitest";
import {
  allExtras, binName, confirmMessage, DuplicatesPage, extrasOf, keeperOf, moreLine, moveAllTip, moveSetTip,
  summaryText, toolOf,
} from "./cleanup.svelte";
import { fakeApi } from "../testing/fakes";
import type { DupGroup, FileRecord } from "./types";

const file = (id: number, size = 1024): FileRecord => ({
  id, path: `/h/d${id}/copy.pdf`, size, kind: "Pdf", created: null, modified: 1_700_000_000, hash: "h",
  state: "Ok", extract: "Ok", title: null, pages: null, copies: 2,
});
const set = (hash: string, ids: number[], keeper = ids[0], size = 1024): DupGroup => ({
  hash, files: ids.map((id) => file(id, size)), suggestedKeeper: keeper,
});

describe("keepers and extras", () => {
  const groups = [set("a", [1, 2, 3]), set("b", [4, 5], 5)];

  it("keeps the suggested copy unless the user chose another", () => {
    expect(keeperOf(groups[0], new Map())).toBe(1);
    expect(extrasOf(groups[0], new Map()).map((f) => f.id)).toEqual([2, 3]);
    const choices = new Map([["a", 3]]);
    expect(keeperOf(groups[0], choices)).toBe(3);
    expect(allExtras(groups, choices).map((f) => f.id)).toEqual([1, 2, 4]);
  });

  it("counts every file as extra when the chosen copy has left its set", () => {
    expect(extrasOf(groups[1], new Map([["b", 99]])).map((f) => f.id)).toEqual([4, 5]);
  });

  it.each([
    [[set("a", [1, 2])], "1 set of identical documents: 1 extra copy, 1.0 KB."],
    [[set("a", [1, 2, 3]), set("b", [4, 5], 5, 512)], "2 sets of identical documents: 3 extra copies, 2.5 KB."],
  ])("sums up %#", (g, text) => {
    expect(summaryText(g, new Map())).toBe(text);
  });

  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "Trash"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Trash"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "Recycle Bin"],
  ])("names the bin for %s", (ua, bin) => {
    expect(binName(ua)).toBe(bin);
  });

  it.each([
    [[1, 2], "Move the 1 copy not marked Keep in this set to the Recycle Bin"],
    [[1, 2, 3], "Move the 2 copies not marked Keep in this set to the Recycle Bin"],
  ])("gives a set of %j its button tip", (ids, tip) => {
    expect(moveSetTip(set("a", ids), new Map(), "Recycle Bin")).toBe(tip);
  });

  it("writes the confirmation and the tips with plural forms", () => {
    expect(confirmMessage([file(2, 2048)], "Trash")).toBe(
      "1 file (2.0 KB) will be moved to the Trash. The one marked “Keep” in each set stays where it is. You can get them back from the Trash.",
    );
    expect(confirmMessage([file(2), file(3)], "Recycle Bin")).toMatch(/^2 files \(2\.0 KB\) will be moved/);
    expect(moveAllTip(1, "Trash")).toBe(
      "Move all 1 extra copy, in every set, to the Trash. The one marked Keep in each set stays.",
    );
    expect(moreLine(50, 1200)).toBe("Showing 50 of 1,200 sets.");
    expect(toolOf("nothing").id).toBe("duplicates");
  });
});

describe("the duplicates page", () => {
  it("keeps a choice while its set remains and forgets it when the set goes", async () => {
    let answer = [set("a", [1, 2]), set("b", [3, 4])];
    const page = new DuplicatesPage(fakeApi({ duplicateGroups: () => answer }), () => {});
    await page.load();
    page.choose(answer[0], 2);
    page.choose(answer[1], 4);
    answer = [set("a", [1, 2]), set("c", [5, 6])];
    await page.load();
    expect([...page.choices]).toEqual([["a", 2]]);
    expect(page.extras.map((f) => f.id)).toEqual([1, 6]);
  });

  it("shows a failed first load as an empty, loaded page with the error", async () => {
    const page = new DuplicatesPage(fakeApi({ duplicateGroups: () => Promise.reject({ message: "busy" }) }), () => {});
    expect(page.loaded).toBe(false);
    await page.load();
    expect([page.loaded, page.groups, page.error]).toEqual([true, [], "busy"]);
  });

  it("moves the pending files, loads again and asks for the full reload", async () => {
    const moved: number[][] = [];
    let changed = 0;
    let groups = [set("a", [1, 2, 3]), set("b", [4, 5])];
    const page = new DuplicatesPage(
      fakeApi({
        duplicateGroups: () => groups,
        removeDuplicates: (ids: number[]) => {
          moved.push(ids);
          groups = [];
        },
      }),
      () => changed++,
    );
    await page.load();
    page.choose(groups[0], 3);
    page.askAll();
    expect(page.pending?.map((f) => f.id)).toEqual([1, 2, 5]);
    const run = page.confirm();
    expect([page.busy, page.pending]).toEqual([true, null]);
    await run;
    expect(moved).toEqual([[1, 2, 5]]);
    expect([page.busy, page.groups, changed]).toEqual([false, [], 1]);
  });

  it("keeps what it shows when the library refuses", async () => {
    const groups = [set("a", [1, 2])];
    const page = new DuplicatesPage(
      fakeApi({
        duplicateGroups: () => groups,
        removeDuplicates: () =>
          Promise.reject({ message: "Tavix keeps at least one copy of every document. Leave one copy marked Keep." }),
      }),
      () => {},
    );
    await page.load();
    page.askSet(groups[0]);
    await page.confirm();
    expect(page.error).toBe("Tavix keeps at least one copy of every document. Leave one copy marked Keep.");
    expect([page.busy, page.groups.length]).toEqual([false, 1]);
  });
});
