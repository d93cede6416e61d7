import { describe, expect, it } from "vitest";
import { placePopup, placementStyle } from "./popup";

const anchor = (top: number, left: number, h = 24, w = 30) => ({ top, bottom: top + h, left, right: left + w });
const win = { width: 1000, height: 800 };

describe("pop-up placement", () => {
  it.each([
    // anchor, options, placement
    ["room below", anchor(100, 700), { width: 240, alignRight: true }, { top: 128, bottom: null, left: 490, right: null, maxHeight: 668 }],
    ["near the bottom", anchor(700, 700), { width: 240, alignRight: true }, { top: null, bottom: 104, left: 490, right: null, maxHeight: 692 }],
    // 290 below but only 200 above: stays below
    ["little room either way", anchor(208, 100, 294), { width: 240, alignRight: false }, { top: 506, bottom: null, left: 100, right: null, maxHeight: 290 }],
    ["kept off the left edge", anchor(100, 2, 24, 30), { width: 240, alignRight: true }, { top: 128, bottom: null, left: 8, right: null, maxHeight: 668 }],
    ["kept off the right edge", anchor(100, 900, 24, 30), { width: 240, alignRight: false }, { top: 128, bottom: null, left: 752, right: null, maxHeight: 668 }],
    ["no width, right edge", anchor(100.4, 700.6), { alignRight: true }, { top: 128, bottom: null, left: null, right: 269, maxHeight: 668 }],
    ["no width, left edge", anchor(100, 700.6), { alignRight: false }, { top: 128, bottom: null, left: 701, right: null, maxHeight: 668 }],
  ])("%s", (_what, a, opts, placement) => {
    expect(placePopup(a, win, opts)).toEqual(placement);
  });

  it("writes the placement as a fixed style", () => {
    const p = placePopup(anchor(700, 700), win, { width: 240, alignRight: true });
    expect(placementStyle(p, 240)).toBe("max-height: 692px; bottom: 104px; left: 490px; width: 240px");
  });
});
