// The drawn (metafile) pictures of a preview, measured by WebKit: what the
// scripts of report files share. Not a test of its own.
import { inFrame } from "./actions.mjs";

// Every SVG picture of the frame, laid into the page for WebKit to measure:
// its view box, the box its drawing covers (getBBox), the size it is shown
// at, and each text with its size and the x of each character.
export async function picturesOf(s, frame) {
  return inFrame(s, frame, () => s.execute(`
    const head = 'data:image/svg+xml;base64,';
    const out = [];
    for (const img of document.querySelectorAll('img')) {
      const src = img.getAttribute('src') || '';
      if (!src.startsWith(head)) continue;
      const text = new TextDecoder().decode(Uint8Array.from(atob(src.slice(head.length)), (c) => c.charCodeAt(0)));
      const svg = document.importNode(new DOMParser().parseFromString(text, 'image/svg+xml').documentElement, true);
      const host = document.createElement('div');
      host.style.cssText = 'position:absolute;left:-20000px;top:0;width:1px;height:1px;overflow:hidden';
      host.appendChild(svg);
      document.body.appendChild(host);
      const view = svg.getAttribute('viewBox').split(/\\s+/).map(Number);
      const b = svg.getBBox();
      const shown = img.getBoundingClientRect();
      const texts = [...svg.querySelectorAll('text')].map((t) => {
        const xs = [];
        for (let i = 0; i < t.getNumberOfChars(); ++i) xs.push(t.getStartPositionOfChar(i).x);
        const tb = t.getBBox();
        // Each positioned piece: where it starts and the room it takes, its
        // fitted length where it has one (WebKit paints it so, though its
        // queries measure the glyphs as they come), else its glyphs' width.
        const pieces = [...t.querySelectorAll('tspan[x]')].map((p) => ({
          text: p.textContent, x: Number(p.getAttribute('x')),
          room: p.hasAttribute('textLength') ? Number(p.getAttribute('textLength')) : p.getComputedTextLength() }));
        return { text: t.textContent, xs, pieces, height: tb.height, y: tb.y, box: [tb.x, tb.y, tb.width, tb.height] };
      });
      const filled = [...svg.querySelectorAll('path,polygon,rect,ellipse')]
        .filter((e) => e.getAttribute('fill') !== 'none').length;
      host.remove();
      out.push({ view, box: [b.x, b.y, b.width, b.height], shown: [shown.width, shown.height], texts, filled });
    }
    return out;`));
}

// The share of the view box's width and height that the drawing covers.
export function spread(p) {
  const [vx, vy, vw, vh] = p.view, [x, y, w, h] = p.box;
  const cw = Math.max(0, Math.min(vx + vw, x + w) - Math.max(vx, x));
  const ch = Math.max(0, Math.min(vy + vh, y + h) - Math.max(vy, y));
  return [cw / vw, ch / vh];
}

export function expectSpread(p, what) {
  const [sw, sh] = spread(p);
  if (sw < 0.25 && sh < 0.25) throw new Error(`${what} collapses: it covers ${sw.toFixed(3)} x ${sh.toFixed(3)} of its box`);
}
