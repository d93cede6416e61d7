// Where a pop-up opens next to the button that opened it.

export interface AnchorRect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export interface PopupPlacement {
  top: number | null;
  bottom: number | null;
  left: number | null;
  right: number | null;
  maxHeight: number;
}

const GAP = 4;
const MARGIN = 8;
const ROOM_WANTED = 300;

export function placePopup(
  anchor: AnchorRect,
  win: { width: number; height: number },
  opts: { width?: number; alignRight: boolean },
): PopupPlacement {
  const W = win.width;
  const H = win.height;
  const below = H - anchor.bottom - MARGIN;
  const above = anchor.top - MARGIN;
  const up = below < ROOM_WANTED && above > below;
  const out: PopupPlacement = { top: null, bottom: null, left: null, right: null, maxHeight: 0 };
  if (up) {
    out.bottom = Math.round(H - anchor.top + GAP);
    out.maxHeight = Math.round(above);
  } else {
    out.top = Math.round(anchor.bottom + GAP);
    out.maxHeight = Math.round(below);
  }
  if (opts.width !== undefined) {
    const w = opts.width;
    const left = opts.alignRight ? anchor.right - w : anchor.left;
    // on a window narrower than the pop-up the left margin wins
    out.left = Math.round(Math.max(MARGIN, Math.min(left, W - w - MARGIN)));
  } else if (opts.alignRight) {
    out.right = Math.round(W - anchor.right);
  } else {
    out.left = Math.round(anchor.left);
  }
  return out;
}

export function placementStyle(p: PopupPlacement, width?: number): string {
  const parts = [`max-height: ${p.maxHeight}px`];
  for (const side of ["top", "bottom", "left", "right"] as const) {
    const v = p[side];
    if (v !== null) parts.push(`${side}: ${v}px`);
  }
  if (width !== undefined) parts.push(`width: ${width}px`);
  return parts.join("; ");
}
