import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "./bridge";
import { parsePreviewInfo, previewInfo, previewUrl } from "./preview";
import { FakeBridge } from "../testing/fakes";

beforeEach(() => setBridge(new FakeBridge()));
afterEach(() => {
  setBridge(null);
  vi.unstubAllGlobals();
});

describe("previewUrl", () => {
  it.each([
    [12, { unit: 3, q: "a b&c" }, "tavix://localhost/preview%2F12?unit=3&q=a%20b%26c"],
    [12, {}, "tavix://localhost/preview%2F12"],
    [12, { unit: null, q: "" }, "tavix://localhost/preview%2F12"],
    [7, { unit: 0 }, "tavix://localhost/preview%2F7?unit=0"],
    [7, { q: "é/?#" }, "tavix://localhost/preview%2F7?q=%C3%A9%2F%3F%23"],
  ])("document %d with %o", (id, options, want) => {
    expect(previewUrl(id, options)).toBe(want);
  });
});

describe("preview facts", () => {
  it.each([
    [{ kind: "flow", units: 1, pages: 3 }, { kind: "flow", units: 1, pages: 3 }],
    [
      { kind: "slides", units: 2, unitNames: ["One", "Two"], size: [720, 540, 9] },
      { kind: "slides", units: 2, unitNames: ["One", "Two"], size: [720, 540] },
    ],
    [{ kind: "sheets", units: 0, unitNames: ["A", 2], size: [0, 10], pages: 0 }, { kind: "sheets", units: 0 }],
    [{ kind: "sheets", units: 1, size: [Infinity, 10], pages: 1.5 }, { kind: "sheets", units: 1 }],
    [{ kind: "book", units: 1 }, null],
    [{ kind: "flow", units: -1 }, null],
    [{ kind: "flow", units: 1.5 }, null],
    [{ kind: "flow" }, null],
    [[1, 2], null],
    ["flow", null],
    [null, null],
  ])("%j", (value, want) => {
    expect(parsePreviewInfo(value)).toEqual(want);
  });

  it("fetches the converted facts URL and gives nothing on any failure", async () => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);

    fetch.mockResolvedValueOnce(new Response('{"kind":"flow","units":1}', { status: 200 }));
    expect(await previewInfo(4)).toEqual({ kind: "flow", units: 1 });
    expect(fetch).toHaveBeenLastCalledWith("tavix://localhost/preview-info%2F4");

    fetch.mockResolvedValueOnce(new Response('{"kind":"flow","units":1}', { status: 404 }));
    expect(await previewInfo(4)).toBeNull();
    fetch.mockResolvedValueOnce(new Response("not json", { status: 200 }));
    expect(await previewInfo(4)).toBeNull();
    fetch.mockRejectedValueOnce(new TypeError("network"));
    expect(await previewInfo(4)).toBeNull();
  });
});
