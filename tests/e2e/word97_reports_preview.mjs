// End-to-end run of two real Word 97 reports and a fixture of our own, in
// the real program: a table of contents whose page numbers stand at a right
// tab after a dot leader (parentinvguid.doc, and doc-contents.doc made by
// LibreOffice), each number whole on its entry's last line; and two
// equations that are Equation Editor objects (20-Force-on-a-current-S00.doc),
// drawn from the metafile Word keeps of each. Screenshots kept for a look
// beside LibreOffice's own pages.
//   node word97_reports_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, invoke, options, until } from "./harness.mjs";
import { closePreview, inFrame, openPreview, rowNames, sleep } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const reports = path.join(here, "..", "fixtures", "reports");
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("word97_reports_preview", options());

// Each right-tab row of the page: its entry's text, the lines its number
// takes and how far the number's bottom stands from the entry's last line.
const ROWS = `
  const out = [];
  for (const row of document.querySelectorAll('span[style*="justify-content:space-between"]')) {
    const [left, , right] = row.children;
    if (!left || !right) continue;
    const tops = new Set();
    const range = document.createRange();
    range.selectNodeContents(right);
    for (const q of range.getClientRects()) if (q.width >= 1) tops.add(Math.round(q.top));
    range.selectNodeContents(left);
    const lines = [...range.getClientRects()].filter((q) => q.width >= 1);
    const last = lines.length ? Math.max(...lines.map((q) => q.bottom)) : 0;
    out.push({ entry: left.textContent.slice(-30), number: right.textContent, lines: tops.size,
               off: Math.round(Math.abs(right.getBoundingClientRect().bottom - last)) });
  }
  return out.length ? out : null;`;

function expectWholeNumbers(rows, what) {
  const broken = rows.filter((x) => x.lines !== 1 || x.off > 4);
  if (broken.length)
    throw new Error(`${what}: ${broken.length} of ${rows.length} numbers broken or off their entry's last line: ` +
                    JSON.stringify(broken.slice(0, 3)));
}

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Word 97 reports");
  fs.mkdirSync(library, { recursive: true });
  for (const f of ["parentinvguid.doc", "20-Force-on-a-current-S00.doc"])
    fs.copyFileSync(path.join(reports, f), path.join(library, f));
  fs.copyFileSync(path.join(fixtures, "doc-contents.doc"), path.join(library, "doc-contents.doc"));
  const s = await r.launch();

  await r.check("the files are added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("three rows", 60000, async () => (await rowNames(s)).length === 3);
  });

  await r.check("parentinvguid.doc: every page number of the contents whole on its entry's line (screenshots kept)", async () => {
    const frame = await openPreview(s, "parentinvguid.doc");
    const rows = await until("the contents", 20000, async () => inFrame(s, frame, () => s.execute(ROWS)));
    r.note(`${rows.length} numbered entries, ${rows.filter((x) => x.number.length > 1).length} of two digits or more`);
    if (rows.length < 90) throw new Error(`only ${rows.length} entries`);
    expectWholeNumbers(rows, "parentinvguid.doc");
    await inFrame(s, frame, () => s.execute(`
      const t = [...document.querySelectorAll('p')].find((p) => p.textContent.startsWith('C-21.'));
      if (t) t.scrollIntoView({ block: 'center' });
      return null;`));
    await sleep(800);
    await r.screenshot("parentinvguid-contents");
    await closePreview(s);
  });

  await r.check("doc-contents.doc: the numbers after the leader, long entries' too, each on its entry's last line", async () => {
    const frame = await openPreview(s, "doc-contents.doc");
    const rows = await until("the contents", 20000, async () => inFrame(s, frame, () => s.execute(ROWS)));
    expectEqual("numbers", rows.map((x) => x.number), ["1", "18", "19", "20", "118"]);
    expectWholeNumbers(rows, "doc-contents.doc");
    await r.screenshot("doc-contents");
    await closePreview(s);
  });

  await r.check("20-Force-on-a-current-S00.doc: equations (1) and (2) drawn, no placeholder (screenshot kept)", async () => {
    const frame = await openPreview(s, "20-Force-on-a-current-S00.doc");
    const facts = await until("the equations", 20000, async () => inFrame(s, frame, () => s.execute(`
      const head = 'data:image/svg+xml;base64,';
      const eq = [];
      for (const img of document.querySelectorAll('img')) {
        const src = img.getAttribute('src') || '';
        if (!src.startsWith(head)) continue;
        const text = new TextDecoder().decode(Uint8Array.from(atob(src.slice(head.length)), (c) => c.charCodeAt(0)));
        const words = [...new DOMParser().parseFromString(text, 'image/svg+xml').querySelectorAll('text')].map((t) => t.textContent).join(' ');
        if (!img.complete || !img.naturalWidth) return null;
        const b = img.getBoundingClientRect();
        if (words.includes('sin')) eq.push({ words, width: Math.round(b.width), height: Math.round(b.height) });
      }
      if (eq.length < 2) return null;
      const first = [...document.querySelectorAll('img')].find((i) => (i.getAttribute('src') || '').startsWith(head));
      first.scrollIntoView({ block: 'center' });
      return { eq, placeholders: document.body.textContent.split('[picture]').length - 1 };`)));
    r.note(JSON.stringify(facts.eq));
    expectEqual("equations", facts.eq.map((e) => e.words), ["F = qvB sin θ", "F = IlB sin θ"]);
    expectEqual("placeholders", facts.placeholders, 0);
    for (const e of facts.eq) if (e.width < 40 || e.height < 10) throw new Error(`an equation shown ${e.width} x ${e.height} px`);
    await sleep(800);
    await r.screenshot("force-equations");
    await closePreview(s);
  });

  await r.quit();
});
