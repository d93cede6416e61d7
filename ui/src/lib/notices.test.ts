import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushSync, mount, unmount } from "svelte";
import NoticeBand from "../components/NoticeBand.svelte";
import { NoticeStore, withErrorNotice } from "./notices.svelte";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const keys = (s: NoticeStore) => s.newestFirst.map((n) => n.key);

describe("notice rules", () => {
  it("removes info notices after 10 s and keeps problems", () => {
    const s = new NoticeStore();
    s.show({ key: "undo", kind: "info", text: "Tagged 1 document as Tax" });
    s.show({ key: "error", kind: "problem", text: "Broken." });
    vi.advanceTimersByTime(9_999);
    expect(keys(s)).toEqual(["error", "undo"]);
    vi.advanceTimersByTime(1);
    expect(keys(s)).toEqual(["error"]);
    vi.advanceTimersByTime(60_000);
    expect(keys(s)).toEqual(["error"]);
  });

  it("replaces by key, moving the notice to the front and restarting its timer", () => {
    const s = new NoticeStore();
    s.show({ key: "undo", kind: "info", text: "first" });
    s.show({ key: "viewer", kind: "problem", text: "no viewer" });
    vi.advanceTimersByTime(8_000);
    s.show({ key: "undo", kind: "info", text: "second" });
    expect(s.newestFirst.map((n) => n.text)).toEqual(["second", "no viewer"]);
    vi.advanceTimersByTime(2_500); // the first timer would have fired here
    expect(keys(s)).toEqual(["undo", "viewer"]);
    vi.advanceTimersByTime(7_500);
    expect(keys(s)).toEqual(["viewer"]);
  });

  it("a problem replacing an info notice stops the old timer", () => {
    const s = new NoticeStore();
    s.show({ key: "free-space", kind: "info", text: "Freed." });
    s.show({ key: "free-space", kind: "problem", text: "Could not free." });
    vi.advanceTimersByTime(20_000);
    expect(s.list.map((n) => n.text)).toEqual(["Could not free."]);
  });

  it("runs the dismiss function only when the user dismisses", () => {
    const s = new NoticeStore();
    const ondismiss = vi.fn();
    s.show({ key: "a", kind: "problem", text: "x", ondismiss });
    s.dismiss("a");
    expect(ondismiss).not.toHaveBeenCalled();
    s.show({ key: "a", kind: "problem", text: "x", ondismiss });
    s.dismissByUser("a");
    expect(ondismiss).toHaveBeenCalledTimes(1);
    expect(s.list).toEqual([]);
  });

  it("collapses the band by itself when fewer than two notices are left", () => {
    const s = new NoticeStore();
    s.show({ key: "a", kind: "problem", text: "a" });
    s.show({ key: "b", kind: "problem", text: "b" });
    s.show({ key: "c", kind: "problem", text: "c" });
    s.expanded = true;
    s.dismiss("a");
    expect(s.expanded).toBe(true);
    s.dismiss("b");
    expect(s.expanded).toBe(false);
  });
});

describe("withErrorNotice", () => {
  it.each([
    ["a CmdError shows its message", { message: "That tag no longer exists." }, "That tag no longer exists."],
    ["a bare string shows as it is", "Command Undo not found", "Command Undo not found"],
    ["an Error shows its message", new Error("boom"), "boom"],
    ["anything else as text", 42, "42"],
  ])("%s", async (_what, failure, text) => {
    const s = new NoticeStore();
    expect(await withErrorNotice(Promise.reject(failure), s)).toBeUndefined();
    expect(s.list).toEqual([{ key: "error", kind: "problem", text }]);
  });

  it("keeps one error notice with the newest text and drops it on the next success", async () => {
    const s = new NoticeStore();
    await withErrorNotice(Promise.reject({ message: "first" }), s);
    await withErrorNotice(Promise.reject({ message: "second" }), s);
    expect(s.list.map((n) => n.text)).toEqual(["second"]);
    expect(await withErrorNotice(Promise.resolve(7), s)).toBe(7);
    expect(s.list).toEqual([]);
  });
});

describe("NoticeBand", () => {
  it("shows the newest notice with a link to the others, then all of them", async () => {
    const s = new NoticeStore();
    const target = document.createElement("div");
    document.body.append(target);
    const band = mount(NoticeBand, { target, props: { store: s } });
    try {
      s.show({ key: "error", kind: "problem", text: "It failed." });
      s.show({ key: "undo", kind: "info", text: "Tagged 2 documents as Tax", action: { label: "Undo", tip: "Take back: Tagged 2 documents as Tax", run: () => {} } });
      s.show({ key: "viewer", kind: "problem", text: "No viewer." });
      flushSync();
      const rows = () => [...target.querySelectorAll(".notice")].map((r) => r.querySelector(".text")?.textContent);
      expect(rows()).toEqual(["No viewer."]);
      expect(target.querySelector('[role="alert"]')).not.toBeNull();
      const more = target.querySelector<HTMLButtonElement>(".more")!;
      expect(more.textContent?.trim()).toBe("+2 more");
      expect(more.title).toBe("Show the other notices");
      more.click();
      flushSync();
      expect(rows()).toEqual(["No viewer.", "Tagged 2 documents as Tax", "It failed."]);
      expect(target.querySelector('[role="status"] .action')?.getAttribute("title")).toBe(
        "Take back: Tagged 2 documents as Tax",
      );
      const dismiss = () => target.querySelector<HTMLButtonElement>('[aria-label="Dismiss this notice"]')!.click();
      dismiss();
      flushSync();
      expect(rows()).toEqual(["Tagged 2 documents as Tax", "It failed."]);
      dismiss();
      flushSync();
      expect(rows()).toEqual(["It failed."]);
      expect(target.querySelector(".more")).toBeNull();
    } finally {
      unmount(band);
      target.remove();
    }
  });
});
