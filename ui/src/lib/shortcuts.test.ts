import { afterEach, describe, expect, it } from "vitest";
import { menuSpec, type MenuState } from "./menu";
import { EchoGuard, fieldEditCommand, isEditable, matchShortcut, type KeyPress } from "./shortcuts";

const state = (over: Partial<MenuState> = {}): MenuState => ({
  tab: "browse",
  undoLabel: "Tagged 1 document as Tax",
  redoLabel: "Took 1 document off Tax",
  hasSelection: true,
  canFreeSpace: false,
  hasFolders: true,
  mac: false,
  ...over,
});

const body = document.body;
afterEach(() => {
  body.innerHTML = "";
});

function press(spec: string, target: EventTarget | null = body): KeyPress {
  const parts = spec.split("+");
  const key = parts.pop() ?? "";
  return {
    key: key === "" ? "+" : key,
    ctrlKey: parts.includes("Ctrl"),
    metaKey: parts.includes("Cmd"),
    shiftKey: parts.includes("Shift"),
    altKey: parts.includes("Alt"),
    target,
  };
}

describe("matchShortcut", () => {
  it.each([
    // pressed, mac, expected id
    ["Ctrl+1", false, "go-browse"],
    ["Ctrl+2", false, "go-cleanup"],
    ["Ctrl+3", false, "go-settings"],
    ["Cmd+1", true, "go-browse"],
    ["Cmd+1", false, null],
    ["Ctrl+1", true, null],
    ["Ctrl+Cmd+1", false, null],
    ["Ctrl+o", false, "add-folder"],
    ["Ctrl+O", false, "add-folder"],
    ["Ctrl+Shift+O", false, null],
    ["Ctrl+Alt+o", false, null],
    ["Ctrl+z", false, "undo"],
    ["Ctrl+y", false, "redo"],
    ["Ctrl+Shift+Z", false, "redo"],
    ["Cmd+Shift+z", true, "redo"],
    ["Ctrl+f", false, "find"],
    ["o", false, null],
    ["1", false, null],
  ])("%s (mac %s) gives %s", (keys, mac, want) => {
    expect(matchShortcut(press(keys), menuSpec(state({ mac })), mac)).toBe(want);
  });

  it("skips disabled items", () => {
    const spec = menuSpec(state({ undoLabel: null, hasFolders: false }));
    expect(matchShortcut(press("Ctrl+z"), spec, false)).toBeNull();
    expect(matchShortcut(press("Ctrl+f"), spec, false)).toBeNull();
  });

  it("matches a shortcut whose key is the plus sign", () => {
    const spec = [{ name: "View", groups: [[{ id: "zoom-in", label: "Zoom in", enabled: true, shortcut: "CmdOrCtrl++" }]] }];
    expect(matchShortcut(press("Ctrl++"), spec, false)).toBe("zoom-in");
    expect(matchShortcut(press("Ctrl+="), spec, false)).toBeNull();
  });

  const field = (html: string) => {
    body.innerHTML = html;
    return body.querySelector("[data-t]") as Element;
  };

  it.each([
    ['<input data-t type="search">', true],
    ["<input data-t>", true],
    ['<input data-t type="TEXT">', true],
    ['<input data-t type="number">', true],
    ['<input data-t type="week">', true],
    ['<input data-t type="checkbox">', false],
    ['<input data-t type="button">', false],
    ['<input data-t type="range">', false],
    ["<textarea data-t></textarea>", true],
    ["<select><option data-t>a</option></select>", true],
    ['<div contenteditable="true"><b data-t>x</b></div>', true],
    ['<div contenteditable="false"><b data-t>x</b></div>', false],
    ["<button data-t>b</button>", false],
  ])("%s is an editable field: %s", (html, editable) => {
    const t = field(html);
    expect(isEditable(t)).toBe(editable);
    // with Ctrl held, an editable field keeps its own keys
    expect(matchShortcut(press("Ctrl+z", t), menuSpec(state()), false)).toBe(editable ? null : "undo");
  });
});

describe("fieldEditCommand", () => {
  it.each([
    // pressed, mac, in a field, expected
    ["Ctrl+z", false, true, "undo"],
    ["Ctrl+y", false, true, "redo"],
    ["Ctrl+Shift+Z", false, true, "redo"],
    ["Cmd+z", true, true, "undo"],
    ["Cmd+Shift+z", true, true, "redo"],
    ["Ctrl+z", true, true, null],
    ["Ctrl+Alt+z", false, true, null],
    ["z", false, true, null],
    ["Ctrl+c", false, true, null],
    ["Ctrl+z", false, false, null],
  ])("%s (mac %s, in a field %s) gives %s", (keys, mac, inField, want) => {
    body.innerHTML = '<input type="search">';
    const target = inField ? body.querySelector("input") : body;
    expect(fieldEditCommand(press(keys, target), mac)).toBe(want);
  });
});

describe("EchoGuard", () => {
  it("drops the same id within 400 ms only", () => {
    const g = new EchoGuard();
    g.record("go-browse", 1000);
    expect(g.isEcho("go-browse", 1000)).toBe(true);
    expect(g.isEcho("go-browse", 1399)).toBe(true);
    expect(g.isEcho("go-browse", 1400)).toBe(false);
    expect(g.isEcho("go-cleanup", 1100)).toBe(false);
  });
});
