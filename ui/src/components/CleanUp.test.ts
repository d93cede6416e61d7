import { afterEach, describe, expect, it } from "vitest";
import { flushSync, mount, unmount } from "svelte";
import CleanUp from "./CleanUp.svelte";
import { MainApp } from "../lib/app.svelte";
import { NoticeStore } from "../lib/notices.svelte";
import { fakeApi } from "../testing/fakes";
import type { DupGroup, FileRecord } from "../lib/types";

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
  localStorage.clear();
});

const settle = async () => {
  for (let i = 0; i < 4; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
};

const file = (id: number): FileRecord => ({
  id, path: `/h/f${id}/same.docx`, size: 1024, kind: "Word", created: null, modified: 1_700_000_000, hash: "x",
  state: "Ok", extract: "Ok", title: null, pages: null, copies: 2,
});
const sets = (n: number): DupGroup[] =>
  Array.from({ length: n }, (_, i) => ({ hash: `h${i}`, files: [file(2 * i + 1), file(2 * i + 2)], suggestedKeeper: 2 * i + 1 }));

function start(groups: () => DupGroup[], removed: number[][] = [], ua = "X11; Linux x86_64") {
  const app = new MainApp({
    api: fakeApi({
      duplicateGroups: groups,
      removeDuplicates: (ids: number[]) => void removed.push(ids),
    }),
    notices: new NoticeStore(),
    userAgent: ua,
  });
  let reloads = 0;
  app.reload = async () => {
    reloads++;
  };
  const target = document.createElement("div");
  document.body.append(target);
  const c = mount(CleanUp, { target, props: { app } });
  cleanup = () => {
    unmount(c);
    target.remove();
  };
  return { app, target, reloads: () => reloads };
}

const buttons = (t: Element, text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].filter((b) => b.textContent?.trim() === text);

describe("the Clean up tab", () => {
  it("says when every document is different", async () => {
    const { target } = start(() => []);
    expect(target.textContent).toContain("Loading…");
    await settle();
    expect(target.textContent).toContain("Every document is a different file.");
    expect(target.querySelector(".summary")).toBeNull();
    expect(target.querySelector('[aria-label="Clean up"] button.chosen')?.textContent).toBe("Duplicates");
  });

  it("shows 50 of 120 sets and the rest on request, counting the extras of all", async () => {
    const { target } = start(() => sets(120));
    await settle();
    expect(target.querySelector(".summary")?.textContent).toBe(
      "120 sets of identical documents: 120 extra copies, 120.0 KB.",
    );
    expect(target.querySelectorAll(".set")).toHaveLength(50);
    expect(target.querySelector(".more")?.textContent).toContain("Showing 50 of 120 sets.");
    buttons(target, "Show more")[0].click();
    flushSync();
    buttons(target, "Show more")[0].click();
    flushSync();
    expect(target.querySelectorAll(".set")).toHaveLength(120);
    expect(target.querySelector(".more")).toBeNull();
  });

  it("moves the other copy to the bin after the user picks it as keeper and confirms", async () => {
    const removed: number[][] = [];
    let groups = sets(1);
    const { target, reloads } = start(() => groups, removed);
    await settle();
    const marks = () => [...target.querySelectorAll(".file .mark")].map((m) => m.textContent);
    expect(marks()).toEqual(["Keep", "Extra"]);
    const radios = target.querySelectorAll<HTMLInputElement>('input[type="radio"]');
    radios[1].click();
    flushSync();
    expect(marks()).toEqual(["Extra", "Keep"]);
    const move = buttons(target, "Move to Trash…");
    expect(move[1].title).toBe("Move the 1 copy not marked Keep in this set to the Trash");
    move[1].click();
    flushSync();
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.querySelector("h2")?.textContent).toBe("Move to the Trash?");
    expect(dialog.querySelector(".message")?.textContent).toBe(
      "1 file (1.0 KB) will be moved to the Trash. The one marked “Keep” in each set stays where it is. You can get them back from the Trash.",
    );
    groups = [];
    buttons(target, "Move to Trash")[0].click();
    await settle();
    expect(removed).toEqual([[1]]);
    expect(reloads()).toBe(1);
    expect(target.textContent).toContain("Every document is a different file.");
  });

  it("loads again when the main window reloads, and keeps the choice", async () => {
    let calls = 0;
    const { app, target } = start(() => {
      calls++;
      return sets(1);
    }, [], "Macintosh; Intel Mac OS X");
    await settle();
    target.querySelectorAll<HTMLInputElement>('input[type="radio"]')[1].click();
    app.reloads += 1;
    await settle();
    expect(calls).toBe(2);
    expect([...target.querySelectorAll(".file .mark")].map((m) => m.textContent)).toEqual(["Extra", "Keep"]);
    expect(buttons(target, "Move to Trash…")).toHaveLength(2);
  });
});
