// End-to-end run of four decks and a text document from public bug reports
// whose text and bullets are set in faces of symbols (Symbol, Wingdings,
// Wingdings 2 and 3, Monotype Sorts), in the real program: each is read,
// and its preview shows the symbols ("⇒", "➔", "□", the
// bullets "●", "➤", "➥") with no private-use code left. A screenshot of each
// slide is kept, to set beside LibreOffice's page.
//   node slide_symbols_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep } from "./harness.mjs";
import { addAllAndRead, chain, closePreview, frameText, invoke, openSlide } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const reports = path.join(here, "..", "fixtures", "reports");
const run = new Run("slide_symbols_preview", options());
const FILES = ["41246-2.ppt", "bug58733_671884.ppt", "GeomLec1.pptx", "bug58718_008524.ppt",
  "tabellen_header_DOC_LO4-1-0.odt"];

await run.run(async (r) => {
  const step = chain(r);
  const library = path.join(r.home, "Documents", "Reports");
  fs.mkdirSync(library, { recursive: true });
  for (const f of FILES) fs.copyFileSync(path.join(reports, f), path.join(library, f));
  const s = await r.launch();

  await step("the folder is added and its files are read", async () => {
    await addAllAndRead(s, library, FILES.length);
    for (const f of await invoke(s, "list_files", { q: {} })) expectEqual(`${f.path} extraction`, f.extract, "Ok");
  });

  // Each file, its slide (1-based; 0 for a text document), a plain word to
  // wait for, the phrases its preview must show, what it must not, and its
  // screenshot.
  for (const [file, slide, anchor, phrases, absent, shot] of [
    ["41246-2.ppt", 2, "PASA", ["===➔ PASA ➔ PISA"], ["⎝"], "symbols-41246-2-slide2"],
    ["41246-2.ppt", 14, "institutionnel", ["→ institutionnel", "→ renforcement des capacités"], ["◊"],
      "symbols-41246-2-slide14"],
    ["bug58733_671884.ppt", 20, "Conclusions", ["85% → 39%", "⤵"], ["⊇"], "symbols-58733-slide20"],
    ["GeomLec1.pptx", 7, "Euclid", ["x=y ⇒ x+z = y+z"], ["\uf0de"], "symbols-geomlec1-slide7"],
    ["bug58718_008524.ppt", 6, "JETNET", ["●", "➤", "➥", "Composed of two components"], [], "symbols-58718-slide6"],
    ["tabellen_header_DOC_LO4-1-0.odt", 0, "Hamburg", ["□ ja", "□ Hamburg"], ["\uf0a3"], "symbols-tabellen"],
  ]) {
    await step(`the preview of ${file}${slide ? ` slide ${slide}` : ""} shows its symbols (screenshot kept)`, async () => {
      const frame = await openSlide(s, file, slide);
      const text = (await frameText(s, frame, anchor)).replace(/\u00a0/g, " ").replace(/\s+/g, " ");
      for (const p of phrases) if (!text.includes(p)) throw new Error(`"${p}" is not in the preview: ${text.slice(0, 400)}`);
      for (const p of absent) if (text.includes(p)) throw new Error(`the preview still shows "${p}"`);
      if (/[\uf020-\uf0ff\ufffd]/.test(text)) throw new Error("the preview shows a private-use code or U+FFFD");
      await sleep(1000);
      await r.screenshot(shot);
      await closePreview(s);
    });
  }

  await r.quit();
});
