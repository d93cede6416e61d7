import { describe, expect, it } from "vitest";
import { initialTicks, isInside, normalPath, overlaps, pickedLabel, setTick, surveyLabel, watchConflict, type Row } from "./folders";
import { sug } from "../testing/fakes";


const ticks = (rows: Row[]) => Object.fromEntries(rows.map((r) => [r.path, r.ticked]));

describe("path comparison", () => {
  it.each([
    ["/Users/a/Docs/", "/users/a/docs"],
    ["C:\\Users\\A\\Docs\\\\", "c:/users/a/docs"],
    ["/", ""],
  ])("normalPath(%s)", (p, want) => {
    expect(normalPath(p)).toBe(want);
  });

  it.each([
    ["/Users/a/Docs/x", "/Users/a/Docs", true, true],
    ["/users/a/docs/x", "/Users/a/Docs/", true, true],
    ["/Users/a/Docs2", "/Users/a/Docs", false, false],
    ["/Users/a/Docs", "/Users/a/docs/", false, true],
    ["/Users/a", "/Users/a/Docs", false, true],
    ["/Users/b/Docs", "/Users/a/Docs", false, false],
  ])("%s in %s: inside %s, overlap %s", (a, b, inside, overlap) => {
    expect(isInside(a, b)).toBe(inside);
    expect(overlaps(a, b)).toBe(overlap);
  });
});

describe("initialTicks", () => {
  it("ticks folders with documents, never Downloads or an unreadable one", () => {
    const rows = initialTicks([
      sug("/home/a/Documents", 120),
      sug("/home/a/Downloads", 40),
      sug("/home/a/Desktop", 0),
      sug("/home/a/Locked", 5, { unreadable: true }),
    ]);
    expect(ticks(rows)).toEqual({
      "/home/a/Documents": true,
      "/home/a/Downloads": false,
      "/home/a/Desktop": false,
      "/home/a/Locked": false,
    });
    expect(rows.map((r) => r.path)).toEqual(["/home/a/Documents", "/home/a/Downloads", "/home/a/Desktop", "/home/a/Locked"]);
  });

  it("lets the outer folder win, whichever comes first", () => {
    expect(ticks(initialTicks([sug("/Users/a/Cloud/Work", 3), sug("/Users/a/Cloud", 9)]))).toEqual({
      "/Users/a/Cloud/Work": false,
      "/Users/a/Cloud": true,
    });
  });

  it("an inner folder stays ticked when its outer folder was not ticked", () => {
    expect(ticks(initialTicks([sug("/Users/a/Cloud", 0), sug("/Users/a/Cloud/Work", 3)]))).toEqual({
      "/Users/a/Cloud": false,
      "/Users/a/Cloud/Work": true,
    });
  });
});

describe("setTick", () => {
  const base = () =>
    initialTicks([sug("/Users/a/Cloud", 9), sug("/Users/a/Cloud/Work", 3), sug("/Users/a/Docs", 1), sug("/Users/a/Docs2", 1)]);

  it("ticking the inner folder unticks the outer one", () => {
    expect(ticks(setTick(base(), "/Users/a/Cloud/Work", true))).toEqual({
      "/Users/a/Cloud": false,
      "/Users/a/Cloud/Work": true,
      "/Users/a/Docs": true,
      "/Users/a/Docs2": true,
    });
  });

  it("ticking the outer folder unticks everything inside it", () => {
    const rows = setTick(setTick(base(), "/Users/a/Cloud/Work", true), "/Users/a/Cloud", true);
    expect(ticks(rows)["/Users/a/Cloud/Work"]).toBe(false);
    expect(ticks(rows)["/Users/a/Cloud"]).toBe(true);
  });

  it("unticking touches no other row", () => {
    expect(ticks(setTick(base(), "/Users/a/Docs", false))).toEqual({
      "/Users/a/Cloud": true,
      "/Users/a/Cloud/Work": false,
      "/Users/a/Docs": false,
      "/Users/a/Docs2": true,
    });
  });

  it("a row differing only in case or a trailing slash counts as the same folder", () => {
    const rows = setTick(initialTicks([sug("/Users/a/Docs", 1), sug("/users/a/docs/", 0)]), "/users/a/docs/", true);
    expect(ticks(rows)).toEqual({ "/Users/a/Docs": false, "/users/a/docs/": true });
  });
});

describe("watchConflict", () => {
  const watched = ["/Users/a/Docs", "/Users/a/Projects/Old"];
  it.each([
    ["/Users/b", null],
    ["/Users/a/Docs2", null],
    ["/users/a/docs/", "Tavix already watches that folder."],
    ["/Users/a/Docs/2024", "That folder is inside /Users/a/Docs, which Tavix already watches."],
    [
      "/Users/a/Projects",
      "/Users/a/Projects/Old is inside that folder and Tavix already watches it. Remove it first to watch the bigger folder.",
    ],
  ])("%s", (chosen, want) => {
    expect(watchConflict(chosen, watched)).toBe(want);
  });
});

describe("labels", () => {
  it.each([
    [sug("/a", 0, { unreadable: true }), "Cannot be opened"],
    [sug("/a", 0), "No documents"],
    [sug("/a", 1), "1 document"],
    [sug("/a", 20000, { capped: true }), `at least ${(20000).toLocaleString()} documents`],
  ])("surveyLabel %#", (s, want) => {
    expect(surveyLabel(s)).toBe(want);
  });

  it("pickedLabel", () => {
    const rows = initialTicks([sug("/a", 1), sug("/b", 1), sug("/c", 0)]);
    expect(pickedLabel(rows)).toBe("2 folders picked");
    expect(pickedLabel(setTick(rows, "/a", false))).toBe("1 folder picked");
    expect(pickedLabel(setTick(setTick(rows, "/a", false), "/b", false))).toBe("No folders picked");
  });
});
