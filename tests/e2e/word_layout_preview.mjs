// End-to-end run of three report files whose lines LibreOffice lays out
// otherwise than the previous build did, in the real program: a header and
// footer of three parts set apart by position tabs, a text box in a canvas
// that lay over the line and table beside it, and a table cell whose line
// broke in margins narrower than Word's. A screenshot of each is kept.
//   node word_layout_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options } from "./harness.mjs";
import { addAllAndRead, chain, closePreview, frameText, inFrame, openPreview, sleep } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const reports = path.join(here, "..", "fixtures", "reports");
const run = new Run("word_layout_preview", options());
const FILES = ["ThreeColHeadFoot.docx", "WordWithAttachments.docx", "Bug46817.doc"];

// Where a phrase stands in its page's text column: the share of the
// column's width left of its start, right of its end, and off its middle;
// the number of lines it takes; whether it is the topmost thing at its
// middle. The phrase is scrolled into view first.
async function placeOf(s, frame, phrase) {
  return inFrame(s, frame, () => s.execute(`
    const phrase = arguments[0];
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    let node, at = -1;
    while ((node = walk.nextNode())) if ((at = node.data.indexOf(phrase)) >= 0) break;
    if (!node) return null;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + phrase.length);
    node.parentElement.scrollIntoView({ block: 'center' });
    const r = range.getBoundingClientRect();
    const page = node.parentElement.closest('.page');
    const ps = getComputedStyle(page), pr = page.getBoundingClientRect();
    const left = pr.left + parseFloat(ps.paddingLeft), right = pr.right - parseFloat(ps.paddingRight);
    const width = right - left;
    const tops = [];
    for (const q of range.getClientRects()) if (q.width >= 1 && !tops.some((t) => Math.abs(t - q.top) < q.height / 2)) tops.push(q.top);
    const hit = document.elementFromPoint(r.left + Math.min(r.width / 2, 20), r.top + r.height / 2);
    return { left: (r.left - left) / width, right: (right - r.right) / width,
             middle: ((r.left + r.right) / 2 - (left + right) / 2) / width, lines: tops.length,
             top: !!hit && (hit === node.parentElement || node.parentElement.contains(hit)) };`, [phrase]));
}

await run.run(async (r) => {
  const step = chain(r);
  const library = path.join(r.home, "Documents", "Reports");
  fs.mkdirSync(library, { recursive: true });
  fs.mkdirSync(r.outDir, { recursive: true });
  for (const f of FILES) fs.copyFileSync(path.join(reports, f), path.join(library, f));
  const s = await r.launch();

  await step("the three files are added and read", async () => {
    await addAllAndRead(s, library, FILES.length);
  });

  await r.check("the header's and footer's three parts stand left, centre and right (screenshot kept)", async () => {
    const frame = await openPreview(s, "ThreeColHeadFoot.docx");
    await frameText(s, frame, "Mid header");
    const near = (v) => Math.abs(v) < 0.04;
    for (const [phrase, where] of [["First header column!", "left"], ["Mid header", "middle"], ["Right header!", "right"],
                                   ["Footer Left", "left"], ["Footer Middle", "middle"], ["Footer Right", "right"]]) {
      const p = await placeOf(s, frame, phrase);
      if (!p) throw new Error(`"${phrase}" is not on the page`);
      r.note(`"${phrase}": ${where} off by ${(p[where] * 100).toFixed(1)} % of the column`);
      if (!near(p[where])) throw new Error(`"${phrase}" stands ${(p[where] * 100).toFixed(1)} % off the column's ${where}`);
    }
    await inFrame(s, frame, () => s.execute("window.scrollTo(0, 0); return null;"));
    await sleep(800);
    await r.screenshot("position-tabs");
    await closePreview(s);
  });

  await r.check("the canvas's text box stands beside the line and table it lay over (screenshot kept)", async () => {
    const frame = await openPreview(s, "WordWithAttachments.docx");
    await frameText(s, frame, "Hyperlink");
    for (const phrase of ["Словарь", "Hyperlink", "Ссылка", "Таблица", "Сначала", "русском"]) {
      const p = await placeOf(s, frame, phrase);
      if (!p) throw new Error(`"${phrase}" is not on the page`);
      expectEqual(`"${phrase}" is the topmost thing where it stands`, p.top, true);
    }
    await placeOf(s, frame, "Hyperlink");
    await sleep(800);
    await r.screenshot("vml-canvas");
    await closePreview(s);
  });

  await r.check("the table cell's line stays whole in Word's own cell margins (screenshot kept)", async () => {
    const frame = await openPreview(s, "Bug46817.doc");
    await frameText(s, frame, "Nazwisko osoby");
    const p = await placeOf(s, frame, "Nazwisko osoby upoważnionej do kontaktów");
    if (!p) throw new Error("the cell's text is not on the page");
    expectEqual("lines the cell's text takes", p.lines, 1);
    await sleep(800);
    await r.screenshot("cell-margins");
    await closePreview(s);
  });

  await r.quit();
});
