// End-to-end run of an RTF file whose whole text is an embedded object's
// result, a picture of the linked Word document, in the real program: the
// picture, drawn by WebKit, spreads over its box and its title is legible.
// A screenshot is kept.
//   node rtf_object_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, options } from "./harness.mjs";
import { addAllAndRead, chain, closePreview, inFrame, openPreview, sleep, until } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const reports = path.join(here, "..", "fixtures", "reports");
const run = new Run("rtf_object_preview", options());
const FILE = "testRTFEmbeddedLink.rtf";

// The frame's SVG pictures laid into the page for WebKit to measure: the
// view box, the box the drawing covers, the size shown, and each text's
// height.
async function picturesOf(s, frame) {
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
      const texts = [...svg.querySelectorAll('text')].map((t) => ({ text: t.textContent, height: t.getBBox().height }));
      host.remove();
      out.push({ view, box: [b.x, b.y, b.width, b.height], shown: [shown.width, shown.height], texts });
    }
    return out;`));
}

await run.run(async (r) => {
  const step = chain(r);
  const library = path.join(r.home, "Documents", "Reports");
  fs.mkdirSync(library, { recursive: true });
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(path.join(reports, FILE), path.join(library, FILE));
  const s = await r.launch();

  await step("the file is added and read", async () => {
    await addAllAndRead(s, library, 1);
  });

  await r.check("the object's picture spreads over its box, its title legible (screenshot kept)", async () => {
    const frame = await openPreview(s, FILE);
    await until("a picture", 15000, async () => (await picturesOf(s, frame)).length >= 1);
    const [p] = await picturesOf(s, frame);
    const [vx, vy, vw, vh] = p.view, [x, y, w, h] = p.box;
    const sw = Math.max(0, Math.min(vx + vw, x + w) - Math.max(vx, x)) / vw;
    const sh = Math.max(0, Math.min(vy + vh, y + h) - Math.max(vy, y)) / vh;
    r.note(`the drawing covers ${sw.toFixed(2)} x ${sh.toFixed(2)} of its box, shown ${p.shown.map(Math.round).join(" x ")} px`);
    if (sw < 0.25 && sh < 0.25) throw new Error("the picture collapses");
    const title = p.texts.find((t) => t.text.includes("Sample Word Document Title"));
    if (!title) throw new Error(`no text of the picture holds the title: ${JSON.stringify(p.texts.map((t) => t.text))}`);
    const px = title.height * (p.shown[1] / vh);
    r.note(`the title shown ${px.toFixed(1)} px high`);
    if (!(px >= 10)) throw new Error(`the title is shown ${px} px high`);
    await sleep(1000);
    await r.screenshot("rtf-embedded-object");
    await closePreview(s);
  });

  await r.quit();
});
