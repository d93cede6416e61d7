import { afterEach, describe, expect, it } from "vitest";
import { flushSync, mount, unmount } from "svelte";
import DetailsPane from "./DetailsPane.svelte";
import { MainApp } from "../lib/app.svelte";
import { NoticeStore } from "../lib/notices.svelte";
import { fakeApi } from "../testing/fakes";
import type { FileRecord } from "../lib/types";

const file = (id: number, o: Partial<FileRecord> = {}): FileRecord => ({
  id, path: `/home/a/Documents/Tax/f${id}.pdf`, size: 1536, kind: "Pdf", created: null, modified: 1_700_000_000,
  hash: null, state: "Ok", extract: "Ok", title: null, pages: 3, copies: 1, ...o,
});

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

function start() {
  const tagged: [number[], string][] = [];
  const app = new MainApp({
    api: fakeApi({ tagFilesAs: (ids: number[], name: string) => void tagged.push([ids, name]) }),
    notices: new NoticeStore(),
    userAgent: "X11; Linux",
  });
  const target = document.createElement("div");
  document.body.append(target);
  const c = mount(DetailsPane, { target, props: { app } });
  flushSync();
  cleanup = () => {
    unmount(c);
    target.remove();
  };
  return { app, target, tagged };
}

const text = (root: Element, sel: string) => [...root.querySelectorAll(sel)].map((e) => e.textContent?.trim());
const facts = (root: Element) => {
  const dts = text(root, "dt");
  const dds = text(root, "dd");
  return Object.fromEntries(dts.map((d, i) => [d, dds[i]]));
};

describe("the details pane", () => {
  it("asks for a pick, then shows the current document's facts", () => {
    const { app, target } = start();
    expect(target.textContent).toContain("Pick a document to see its details.");
    app.rows = [file(1), file(2, { state: "Missing", extract: "Encrypted", pages: 0, created: null })];
    app.selection = [1, 2];
    app.currentCloud = { id: 2, provider: "OneDrive", onlineOnly: true, canFree: false };
    app.autoTags = ["Invoice"];
    flushSync();
    expect(target.querySelector("h2")?.textContent).toBe("f2.pdf");
    expect(target.querySelector(".warning")?.textContent).toBe("Password protected");
    expect(facts(target)).toMatchObject({
      Status: "Missing", Type: "PDF", Size: "1.5 KB", Created: "Unknown", Cloud: "OneDrive, online only",
      Folder: "/home/a/Documents/Tax", "Auto tags": "Invoice",
    });
    expect(facts(target).Pages).toBeUndefined();
    const status = target.querySelector<HTMLElement>("dd span")!;
    expect(status.title).toBe(
      "The document is no longer in its folder (deleted or moved). Tavix keeps its tags in case it comes back.",
    );
    expect(status.style.color).toBe("rgb(176, 0, 32)");
  });

  it("shows the common tags as chips and tags through the picker", async () => {
    const { app, target, tagged } = start();
    app.rows = [file(1), file(2), file(3)];
    app.selection = [1, 2, 3];
    app.usage = [
      { id: 1, name: "Data", on: 3 },
      { id: 2, name: "Tax", on: 2 },
    ];
    flushSync();
    expect(text(target, ".tags .chip")).toEqual(["Data×"]);
    const x = target.querySelector<HTMLButtonElement>(".chip button")!;
    expect([x.getAttribute("aria-label"), x.title]).toEqual([
      "Take the tag Data off the selected documents",
      "Take the tag Data off 3 selected documents",
    ]);
    const add = target.querySelector<HTMLButtonElement>('[aria-label="Add a tag"]')!;
    expect(add.title).toBe("Put a tag on 3 selected documents");
    add.click();
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
    expect(add.getAttribute("aria-expanded")).toBe("true");
    const field = target.querySelector<HTMLInputElement>('input[aria-label="Find or create a tag"]')!;
    expect(document.activeElement).toBe(field);
    expect(text(target, ".picker .row")).toEqual(["Data on all", "Tax on 2"]);
    expect(target.querySelector<HTMLButtonElement>(".picker .row")!.disabled).toBe(true);

    field.value = "  #Tax   Return ";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    flushSync();
    expect(text(target, ".picker .create")).toEqual(["+ Create tag “Tax Return”"]);
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    flushSync();
    expect(tagged).toEqual([[[1, 2, 3], "Tax Return"]]);
    expect(target.querySelector(".picker")).toBeNull();
  });

  it("says why a typed name offers nothing: too long, or no tag matches", () => {
    const { app, target, tagged } = start();
    app.rows = [file(1)];
    app.selection = [1];
    app.usage = "ABCDEFGHIJKLMNOPQRSTUVWXYZ".split("").map((c, i) => ({ id: i + 1, name: `Tag ${c}`, on: 0 }));
    flushSync();
    target.querySelector<HTMLButtonElement>('[aria-label="Add a tag"]')!.click();
    flushSync();
    const field = target.querySelector<HTMLInputElement>(".picker input")!;
    const type = (t: string) => {
      field.value = t;
      field.dispatchEvent(new Event("input", { bubbles: true }));
      flushSync();
      return text(target, ".picker .more");
    };
    expect(type("x".repeat(61))).toEqual(["A tag name can have at most 60 characters."]);
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    flushSync();
    expect(tagged).toEqual([]);
    expect(type("#")).toEqual(["No tag matches “#”."]);
    expect(target.textContent).not.toContain("No tags yet");
    expect(type("x".repeat(60))).toEqual([]);
    expect(text(target, ".picker .create")).toEqual([`+ Create tag “${"x".repeat(60)}”`]);
  });

  it("closes the picker on Escape, an outside press and a second click", () => {
    const { app, target } = start();
    app.rows = [file(1)];
    app.selection = [1];
    flushSync();
    const add = target.querySelector<HTMLButtonElement>('[aria-label="Add a tag"]')!;
    const open = () => {
      add.click();
      flushSync();
      return target.querySelector(".picker") !== null;
    };
    expect(open()).toBe(true);
    expect(target.textContent).toContain("No tags yet. Type a name to make one.");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    flushSync();
    expect(target.querySelector(".picker")).toBeNull();
    expect(open()).toBe(true);
    document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    flushSync();
    expect(target.querySelector(".picker")).toBeNull();
    expect(open()).toBe(true);
    target.querySelector<HTMLInputElement>(".picker input")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    flushSync();
    expect(target.querySelector(".picker")).not.toBeNull();
    expect(open()).toBe(false);
  });
});
