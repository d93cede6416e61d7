import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "./bridge";
import type { PreviewInfo } from "./preview";
import {
  cutText, effectiveZoom, frameAddress, parseViewerShow, position, relayedKey, slideFit, stepTo, zoomIn, zoomOut,
} from "./viewer";
import { FakeBridge } from "../testing/fakes";

beforeEach(() => setBridge(new FakeBridge()));
afterEach(() => setBridge(null));

describe("zoom", () => {
  it.each([
    [100, 125, 75],
    [110, 125, 100],
    [50, 75, 50],
    [200, 200, 150],
    [30, 50, 50],
    [500, 200, 200],
  ])("from %i, + gives %i and − gives %i", (z, up, down) => {
    expect([zoomIn(z), zoomOut(z)]).toEqual([up, down]);
  });

  const slides = (w: number, h: number): PreviewInfo => ({ kind: "slides", units: 3, size: [w, h] });
  it.each([
    [slides(720, 540), 960, 752, 96],
    [slides(720, 540), 480, 752, 48],
    // the height decides: 400 / (540 × 4/3 + 32) of 96 %
    [slides(720, 540), 960, 400, 51],
    [slides(720, 540), 2000, 1000, 127],
    [slides(720, 540), 0, 752, 100],
    [slides(720, 540), 960, -1, 100],
    [slides(720, 540), 40, 40, 10],
    [{ kind: "slides", units: 3 } as PreviewInfo, 960, 752, 100],
    [{ kind: "flow", units: 1, size: [720, 540] } as PreviewInfo, 480, 752, 100],
    [null, 480, 752, 100],
  ])("fit of %j in %i × %i is %i", (facts, w, h, fit) => {
    expect(slideFit(facts, w, h)).toBe(fit);
  });

  it.each([
    [96, 150, 144],
    [100, 100, 100],
    [10, 50, 10],
    [33, 75, 25],
  ])("fit %i at zoom %i shows %i %%", (fit, zoom, shown) => {
    expect(effectiveZoom(fit, zoom)).toBe(shown);
  });
});

describe("position in a document", () => {
  it.each([
    ["flow of 12, page 3", { kind: "flow", units: 1, pages: 12 }, 0, 2, { count: 12, position: 2, label: "Page 3 of 12", noun: "page" }],
    ["flow without pages", { kind: "flow", units: 1 }, 0, 7, { count: 1, position: 0, label: "Page 1 of 1" }],
    ["slides, index beyond the end", { kind: "slides", units: 4 }, 9, 0, { count: 4, position: 3, label: "Slide 4 of 4", noun: "slide" }],
    ["sheets without names", { kind: "sheets", units: 2 }, 0, 0, { label: "Sheet 1", noun: "sheet" }],
    ["sheets with names", { kind: "sheets", units: 2, unitNames: ["Costs", "Totals"] }, 1, 0, { label: "Totals" }],
    ["no units", { kind: "sheets", units: 0 }, 3, 0, { unit: 0, count: 0 }],
    ["no facts", null, 5, 5, { flow: false, units: 1, unit: 0, count: 1 }],
  ] as [string, PreviewInfo | null, number, number, object][])("%s", (_what, facts, unit, page, want) => {
    expect(position(facts, unit, page)).toMatchObject(want);
  });

  it("moves a flow document by fragment and the others by unit", () => {
    const flow = position({ kind: "flow", units: 1, pages: 12 }, 0, 1);
    expect(frameAddress(7, flow, "a b")).toBe("tavix://localhost/preview%2F7?q=a%20b#p2");
    expect(frameAddress(7, flow, "")).toBe("tavix://localhost/preview%2F7#p2");
    expect(frameAddress(7, position(null, 0, 0), "")).toBe("tavix://localhost/preview%2F7?unit=0");
    expect(frameAddress(7, position({ kind: "slides", units: 4 }, 2, 0), "x")).toBe(
      "tavix://localhost/preview%2F7?unit=2&q=x",
    );
  });

  it.each([
    [0, 12, 1, 1],
    [11, 12, 1, 11],
    [0, 12, -1, 0],
    [5, 12, "first", 0],
    [5, 12, "last", 11],
    [0, 0, "last", 0],
  ] as const)("from %i of %i, step %j goes to %i", (from, count, step, to) => {
    expect(stepTo(from, count, step)).toBe(to);
  });

  it.each([
    [{ tavixKey: "Escape" }, "Escape"],
    [{ tavixKey: "End" }, "End"],
    [{ tavixKey: "Enter" }, null],
    [{ tavixKey: 3 }, null],
    ["Escape", null],
    [null, null],
  ])("the page's message %j relays %j", (data, key) => {
    expect(relayedKey(data)).toBe(key);
  });
});

describe("the viewer's payload checks", () => {
  const file = { id: 4, kind: "Markdown", path: "/h/notes.md" };

  it.each([
    ["valid", { file, query: "tax", follow: true }, { file, query: "tax", follow: true }],
    ["follow only when exactly true", { file, query: "tax", follow: "yes" }, { file, query: "tax", follow: false }],
    ["query not a text", { file, query: 12 }, { file, query: "", follow: false }],
    ["kind Other", { file: { ...file, kind: "Other" }, query: "" }, null],
    ["fractional id", { file: { ...file, id: 4.5 }, query: "" }, null],
    ["path not a text", { file: { ...file, path: null }, query: "" }, null],
    ["no file", { query: "" }, null],
    ["not an object", "file", null],
  ])("%s", (_what, payload, shown) => {
    expect(parseViewerShow(payload)).toEqual(shown);
  });

  it("cuts the query at 500 units without splitting a surrogate pair", () => {
    expect(parseViewerShow({ file, query: "q".repeat(600) })?.query).toBe("q".repeat(500));
    const pair = `${"q".repeat(499)}😀tail`;
    expect(parseViewerShow({ file, query: pair })?.query).toBe("q".repeat(499));
    expect(cutText(`${"q".repeat(498)}😀tail`, 500)).toBe(`${"q".repeat(498)}😀`);
    expect(cutText("short", 500)).toBe("short");
  });
});
