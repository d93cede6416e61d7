import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { flushSync, mount, unmount } from "svelte";
import ViewerApp from "./ViewerApp.svelte";
import { setBridge } from "../lib/bridge";
import { ViewerApp as ViewerModel } from "../lib/viewerApp.svelte";
import { FakeBridge, fakeApi } from "../testing/fakes";

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

let cleanup: (() => void) | null = null;
let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
});
afterEach(() => {
  cleanup?.();
  cleanup = null;
  setBridge(null);
});

const settle = async () => {
  for (let i = 0; i < 4; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
};

function start(reloaded = false) {
  const opened: number[] = [];
  const model = new ViewerModel({
    api: fakeApi({ cloudStatus: () => [], openFile: (id: number) => void opened.push(id) }),
    listen: async (event, handler) => {
      const id = await bridge.listen(event, (e) => handler(e.payload as never));
      return () => void bridge.unlisten(event, id);
    },
    emit: (e, p) => bridge.emit(e, p),
    invoke: (cmd, args) => bridge.invoke(cmd, args),
    reloaded,
  });
  const target = document.createElement("div");
  document.body.append(target);
  const c = mount(ViewerApp, { target, props: { app: model, info: async () => null } });
  let gone = false;
  const stop = () => {
    if (gone) return;
    gone = true;
    unmount(c);
    target.remove();
  };
  cleanup = stop;
  return { model, target, opened, stop };
}

const show = (id: number, follow: boolean, o: Record<string, unknown> = {}) =>
  bridge.fire("viewer-show", { file: { id, kind: "Markdown", path: `/h/n${id}.md` }, query: "tax", follow, ...o });

describe("the viewer window", () => {
  it("says it is ready once it listens, then shows what arrives", async () => {
    const { target, opened } = start();
    await settle();
    expect(target.textContent).toContain("Waiting for a document…");
    expect(bridge.emitted.map((e) => e.event)).toEqual(["viewer-ready"]);
    show(4, false);
    await settle();
    expect(target.querySelector("iframe")?.getAttribute("src")).toBe("tavix://localhost/preview%2F4?unit=0&q=tax");
    expect(bridge.calls).toContainEqual({ cmd: "plugin:window|set_title", args: { title: "n4.md - Tavix viewer" } });
    [...target.querySelectorAll("button")].find((b) => b.textContent === "Open")!.click();
    expect(opened).toEqual([4]);
  });

  it("after its page stopped, says so once and asks the main window for its document again", async () => {
    const { target } = start(true);
    await settle();
    expect([...target.querySelectorAll(".notice .text")].map((n) => n.textContent)).toEqual([
      "This window stopped unexpectedly and had to be reloaded. Your library and its work in the background were not affected.",
    ]);
    expect(bridge.emitted.map((e) => e.event)).toEqual(["viewer-ready"]);
    show(4, false);
    await settle();
    expect(target.querySelector("iframe")?.getAttribute("src")).toBe("tavix://localhost/preview%2F4?unit=0&q=tax");
    expect(target.querySelectorAll(".notice")).toHaveLength(1);
  });

  it("tells a main window whose page was loaded anew what it shows", async () => {
    start();
    await settle();
    bridge.fire("main-ready");
    expect(bridge.emitted.map((e) => e.event)).toEqual(["viewer-ready"]);
    show(4, false);
    bridge.fire("main-ready");
    expect(bridge.emitted.at(-1)).toEqual({
      event: "viewer-showing",
      payload: { file: { id: 4, kind: "Markdown", path: "/h/n4.md" }, query: "tax" },
    });
  });

  it("follows the selection only while the switch is on, and ignores bad payloads", async () => {
    const { model, target } = start();
    await settle();
    show(1, true);
    show(2, true, { file: { id: 2, kind: "Other", path: "/h/x" } });
    show(3, true, { file: { id: 3.5, kind: "Pdf", path: "/h/x" } });
    await settle();
    expect(model.shown?.file.id).toBe(1);
    const box = target.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    expect(box.checked).toBe(true);
    box.click();
    flushSync();
    show(5, true);
    expect(model.shown?.file.id).toBe(1);
    show(6, false);
    expect(model.shown?.file.id).toBe(6);
  });

  it("closes on viewer-close and on Escape, and reports its end once", async () => {
    const { stop } = start();
    await settle();
    bridge.fire("viewer-close");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
    expect(bridge.calls.filter((c) => c.cmd === "plugin:window|close")).toHaveLength(2);
    window.dispatchEvent(new Event("pagehide"));
    stop();
    expect(bridge.emitted.filter((e) => e.event === "viewer-closed")).toHaveLength(1);
    expect([...bridge.handlers.values()].filter((h) => h.event.startsWith("viewer"))).toEqual([]);
  });
});
