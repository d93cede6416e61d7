import { afterEach, describe, expect, it, vi } from "vitest";
import { flushSync, mount, unmount } from "svelte";
import Dialog from "./Dialog.svelte";
import ConfirmDialog from "./ConfirmDialog.svelte";

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

function open(props: Record<string, unknown>) {
  const onclose = vi.fn();
  const onverb = vi.fn();
  const target = document.createElement("div");
  document.body.append(target);
  const c = mount(Dialog, { target, props: { title: "Rename tag", verb: "Rename", verbTip: "Rename it.", onclose, onverb, ...props } });
  flushSync();
  cleanup = () => {
    unmount(c);
    target.remove();
  };
  const q = <T extends Element>(s: string) => target.querySelector(s) as T;
  return { target, onclose, onverb, q };
}

const escape = () => {
  const e = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
  window.dispatchEvent(e);
  return e;
};

describe("Dialog", () => {
  it.each([
    [{}, 1],
    [{ busy: true }, 0],
    [{ locked: true }, 0],
  ])("Escape with %o closes %d times and goes no further", (props, closes) => {
    const { onclose } = open(props);
    const later = vi.fn();
    window.addEventListener("keydown", later);
    escape();
    window.removeEventListener("keydown", later);
    expect(onclose).toHaveBeenCalledTimes(closes);
    expect(later).not.toHaveBeenCalled();
  });

  it.each([
    [{}, true, 1],
    [{ outside: false }, true, 0],
    [{ busy: true }, true, 0],
    [{}, false, 0],
  ])("a click with %o on the backdrop itself %s closes %d times", (props, onBackdrop, closes) => {
    const { onclose, q } = open(props);
    (onBackdrop ? q<HTMLElement>(".backdrop") : q<HTMLElement>(".body")).click();
    expect(onclose).toHaveBeenCalledTimes(closes);
  });

  it("explains why the main button cannot be used", () => {
    const { q, onverb } = open({ canDo: false, whyNot: "Type a name first." });
    const verb = q<HTMLButtonElement>("button.primary");
    expect(verb.disabled).toBe(true);
    expect(verb.title).toBe("Type a name first.");
    verb.click();
    expect(onverb).not.toHaveBeenCalled();
  });

  it("shows the error as an alert rather than the busy text", () => {
    const { q } = open({ busy: true, error: "There is already a tag called Tax." });
    expect(q('[role="alert"]').textContent).toBe("There is already a tag called Tax.");
    expect(q(".status").textContent).not.toContain("Working…");
  });

  it.each([
    [{}, "Cancel"],
    [{ focus: "verb" }, "Rename"],
    [{ cancel: null }, "Rename"],
  ])("focuses with %o the button %s", (props, label) => {
    open(props);
    expect((document.activeElement as HTMLElement).textContent?.trim()).toBe(label);
  });
});

describe("ConfirmDialog", () => {
  it("uses the warning look for a dangerous action", () => {
    const target = document.createElement("div");
    document.body.append(target);
    const onconfirm = vi.fn();
    const c = mount(ConfirmDialog, {
      target,
      props: { title: "Reset", message: "Everything goes.", confirmLabel: "Reset", danger: true, onconfirm, oncancel: () => {} },
    });
    flushSync();
    const verb = target.querySelector<HTMLButtonElement>("button.danger")!;
    expect(verb.title).toBe("Reset: go ahead.");
    verb.click();
    expect(onconfirm).toHaveBeenCalled();
    unmount(c);
    target.remove();
  });
});
