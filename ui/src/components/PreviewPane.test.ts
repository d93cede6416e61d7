import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { flushSync, mount, unmount } from "svelte";
import PreviewPane from "./PreviewPane.svelte";
import PreviewOverlay from "./PreviewOverlay.svelte";
import { MainApp } from "../lib/app.svelte";
import { setBridge } from "../lib/bridge";
import { NoticeStore } from "../lib/notices.svelte";
import type { PreviewInfo } from "../lib/preview";
import { FakeBridge, fakeApi } from "../testing/fakes";
import type { CloudFile, FileRecord } from "../lib/types";

// jsdom measures nothing; the pane only needs the observer to exist
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

let cleanup: (() => void) | null = null;
beforeEach(() => setBridge(new FakeBridge()));
afterEach(() => {
  cleanup?.();
  cleanup = null;
  setBridge(null);
  localStorage.clear();
});

const settle = async () => {
  for (let i = 0; i < 4; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
};

interface Opts {
  kind?: string;
  facts?: PreviewInfo | null;
  pdfUrl?: () => unknown;
  cloud?: CloudFile[];
  query?: string;
}

async function pane(o: Opts = {}) {
  const asked: number[] = [];
  const api = fakeApi({
    pdfUrl: o.pdfUrl ?? (() => null),
    cloudStatus: () => o.cloud ?? [],
  });
  const target = document.createElement("div");
  document.body.append(target);
  const c = mount(PreviewPane, {
    target,
    props: {
      file: { id: 12, kind: o.kind ?? "Word", path: "/h/report.docx" },
      query: o.query ?? "",
      api,
      info: async (id: number) => {
        asked.push(id);
        return o.facts ?? null;
      },
    },
  });
  cleanup = () => {
    unmount(c);
    target.remove();
  };
  return { target, asked };
}

const frame = (t: Element) => t.querySelector("iframe")!;
const press = (key: string, o: KeyboardEventInit = {}) =>
  window.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...o }));
const button = (t: Element, label: string) => t.querySelector<HTMLButtonElement>(`[aria-label="${label}"]`)!;

describe("the preview pane", () => {
  it("pages through a flow document by the fragment alone", async () => {
    let release: (f: PreviewInfo) => void = () => {};
    const target = document.createElement("div");
    document.body.append(target);
    const c = mount(PreviewPane, {
      target,
      props: {
        file: { id: 12, kind: "Word", path: "/h/report.docx" },
        query: "tax",
        api: fakeApi({ cloudStatus: () => [] }),
        info: () => new Promise<PreviewInfo | null>((r) => (release = r)),
      },
    });
    cleanup = () => {
      unmount(c);
      target.remove();
    };
    flushSync();
    expect(frame(target).getAttribute("src")).toBe("tavix://localhost/preview%2F12?unit=0&q=tax");
    expect(frame(target).getAttribute("sandbox")).toBe("allow-scripts");
    expect(frame(target).title).toBe("Preview of report.docx");
    const first = frame(target);
    release({ kind: "flow", units: 1, pages: 12 });
    await settle();
    expect(frame(target).getAttribute("src")).toBe("tavix://localhost/preview%2F12?q=tax#p1");
    press("PageDown");
    flushSync();
    expect(frame(target).getAttribute("src")).toBe("tavix://localhost/preview%2F12?q=tax#p2");
    expect(frame(target)).toBe(first);
    press("End");
    flushSync();
    expect(target.querySelector(".label")?.textContent).toBe("Page 12 of 12");
    expect(button(target, "Show the next page").disabled).toBe(true);
    press("Home");
    flushSync();
    expect(frame(target).getAttribute("src")).toBe("tavix://localhost/preview%2F12?q=tax#p1");
    press("PageDown", { ctrlKey: true });
    flushSync();
    expect(frame(target).getAttribute("src")).toContain("#p1");
  });

  it.each([
    { kind: "flow", units: 1, pages: 1 } as PreviewInfo,
    { kind: "slides", units: 1 } as PreviewInfo,
  ])("leaves the page keys to the page for a one-page %j", async (facts) => {
    const { target } = await pane({ facts });
    await settle();
    const address = frame(target).getAttribute("src");
    for (const key of ["PageDown", "PageUp", "End", "Home"]) {
      // not taken: the key still scrolls what it would scroll
      expect(press(key)).toBe(true);
    }
    flushSync();
    expect(frame(target).getAttribute("src")).toBe(address);
    expect(target.querySelector(".label")).toBeNull();
  });

  it.each([
    [{ kind: "sheets", units: 2 } as PreviewInfo, "Sheet 1", "Sheet 2"],
    [{ kind: "sheets", units: 2, unitNames: ["Costs", "Totals"] } as PreviewInfo, "Costs", "Totals"],
    [{ kind: "slides", units: 3 } as PreviewInfo, "Slide 1 of 3", "Slide 2 of 3"],
  ])("labels the units of %j", async (facts, first, second) => {
    const { target } = await pane({ facts });
    await settle();
    expect(target.querySelector(".label")?.textContent).toBe(first);
    const next = target.querySelector<HTMLButtonElement>('[aria-label^="Show the next"]')!;
    expect(next.title).toBe(`Show the next ${facts.kind === "slides" ? "slide" : "sheet"} (Page Down).`);
    next.click();
    flushSync();
    expect(target.querySelector(".label")?.textContent).toBe(second);
    expect(frame(target).getAttribute("src")).toBe("tavix://localhost/preview%2F12?unit=1");
  });

  it("steps the zoom from a hand-stored value and stores it", async () => {
    localStorage.setItem("previewZoom", "110");
    const { target } = await pane({ facts: { kind: "flow", units: 1 } });
    await settle();
    expect(target.querySelector(".value")?.textContent).toBe("110 %");
    button(target, "Make the preview larger").click();
    flushSync();
    expect(localStorage.getItem("previewZoom")).toBe("125");
    expect(target.querySelector<HTMLElement>(".zoomed")?.style.transform).toBe("scale(1.25)");
    button(target, "Make the preview smaller").click();
    button(target, "Make the preview smaller").click();
    flushSync();
    expect(target.querySelector(".value")?.textContent).toBe("75 %");
    // a single page has no unit group
    expect(target.querySelector(".label")).toBeNull();
  });

  it.each([
    ["the server's address", () => "http://127.0.0.1:4242/abc/12.pdf", "http://127.0.0.1:4242/abc/12.pdf"],
    ["the scheme without the server", () => null, "tavix://localhost/preview%2F12"],
    ["the scheme when pdf_url fails", () => {
      throw new Error("no");
    }, "tavix://localhost/preview%2F12"],
  ])("loads a PDF from %s, without bar, sandbox or keys", async (_what, pdfUrl, src) => {
    const { target, asked } = await pane({ kind: "Pdf", pdfUrl });
    await settle();
    expect(frame(target).getAttribute("src")).toBe(src);
    expect(frame(target).hasAttribute("sandbox")).toBe(false);
    expect(asked).toEqual([]);
    expect(target.querySelector(".bar")).toBeNull();
    const e = new KeyboardEvent("keydown", { key: "PageUp", cancelable: true });
    window.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(false);
  });

  it("tells that an online-only document is being downloaded until the frame loads", async () => {
    const { target } = await pane({ cloud: [{ id: 12, provider: "OneDrive", onlineOnly: true, canFree: false }] });
    await settle();
    expect(target.querySelector(".downloading")?.textContent?.trim()).toBe("Downloading report.docx from OneDrive…");
    frame(target).dispatchEvent(new Event("load"));
    flushSync();
    expect(target.querySelector(".downloading")).toBeNull();
  });
});

describe("the preview overlay", () => {
  const doc: FileRecord = {
    id: 3, path: "/h/notes.md", size: 5, kind: "Markdown", created: null, modified: 0, hash: null,
    state: "Ok", extract: "Ok", title: null, pages: null, copies: 1,
  };

  it("focuses Close, and closes on Escape relayed from its own frame only", async () => {
    const app = new MainApp({ api: fakeApi({ cloudStatus: () => [] }), notices: new NoticeStore(), userAgent: "X11" });
    app.rows = [doc];
    app.selection = [3];
    app.overlayOpen = true;
    const target = document.createElement("div");
    document.body.append(target);
    const c = mount(PreviewOverlay, { target, props: { app, doc, info: async () => ({ kind: "flow", units: 1 }) } });
    cleanup = () => {
      unmount(c);
      target.remove();
    };
    await settle();
    expect(target.querySelector("h2")?.textContent).toBe("notes.md");
    expect(document.activeElement?.textContent).toBe("Close");
    const other = document.createElement("iframe");
    document.body.append(other);
    window.dispatchEvent(new MessageEvent("message", { data: { tavixKey: "Escape" }, source: other.contentWindow }));
    expect(app.overlayOpen).toBe(true);
    window.dispatchEvent(
      new MessageEvent("message", { data: { tavixKey: "Escape" }, source: frame(target).contentWindow }),
    );
    expect(app.overlayOpen).toBe(false);
    other.remove();
  });
});
