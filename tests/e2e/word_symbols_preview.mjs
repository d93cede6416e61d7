// End-to-end run of three Word 97 documents from public bug reports whose
// symbols Word inserted from the Symbol font (a placeholder "(" whose
// character run names the font and the character) or kept as the Symbol
// face's private-use codes, in the real program: each is found by a symbol
// it holds, and its preview shows the symbols ("160°C", "μg.h/mL", "θ")
// with no placeholder or private-use code left; and a .docx form whose check
// boxes are Symbol codes the face leaves empty (w:char F094), shown as the
// bullets LibreOffice shows, not "?". A screenshot of each preview at the
// symbol is kept, to set beside LibreOffice's page.
//   node word_symbols_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep } from "./harness.mjs";
import { addAllAndRead, chain, closePreview, frameText, inFrame, invoke, openPreview } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const reports = path.join(here, "..", "fixtures", "reports");
const run = new Run("word_symbols_preview", options());
const FILES = ["53379.doc", "61586.doc", "20-Force-on-a-current-S00.doc", "form_footnotes.docx"];

const query = (over) => ({
  kinds: [], date: null, dateKind: "Modified", folder: null, subdir: null, text: null, tag: null, auto: null,
  id: null, collapse: false, sort: "Relevance", limit: 100, offset: 0, ...over,
});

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

  await step("a symbol finds the files that hold it", async () => {
    for (const [word, files] of [["θ", ["20-Force-on-a-current-S00.doc"]], ["μg", ["53379.doc", "61586.doc"]],
      ["α1", ["53379.doc"]]]) {
      const hits = await invoke(s, "search_files", { q: query({ text: word }), limit: 10 });
      expectEqual(`files found by ${word}`, hits.map((h) => path.basename(h.file.path)).sort(), files);
    }
  });

  // Each file, the phrases its preview must show, what it must not, and its
  // screenshot, taken with the first phrase in view.
  for (const [file, phrases, absent, shot] of [
    ["53379.doc", ["at approximately 160°C with", "30°C/60% RH or 40°C/75% RH", "evidence of α1 and α2-adrenoc"],
      ["160(C", "40(C", "of (1"], "symbols-53379"],
    ["61586.doc", ["111 μg.h/mL (AUC) and 15 μg/mL (Cmax)", "TEST®"], ["(g.h/mL", "(g/mL", "TEST("], "symbols-61586"],
    ["20-Force-on-a-current-S00.doc", ["at an angle, θ, with respect to"], ["\uf071"], "symbols-20-force"],
    ["form_footnotes.docx", ["Consulta à SERE", "OF • TEL •", "DESP • DESPTEL •", "D - • Concessão", "E - • Uma entrada",
      "• Múltiplas entradas"], ["OF ?", "TEL ?", "D - ?", "E - ?"], "symbols-form-footnotes"],
  ]) {
    await step(`the preview of ${file} shows its symbols (screenshot kept)`, async () => {
      const frame = await openPreview(s, file);
      const text = (await frameText(s, frame, phrases[0])).replace(/[\u00a0 \t]+/g, " ");
      for (const p of phrases) if (!text.includes(p)) throw new Error(`"${p}" is not in the preview: ${text.slice(0, 400)}`);
      for (const p of absent) if (text.includes(p)) throw new Error(`the preview still shows "${p}"`);
      if (/[\uf020-\uf0ff\ufffd]/.test(text)) throw new Error("the preview shows a private-use code or U+FFFD");
      await inFrame(s, frame, () => s.execute(`const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        const want = arguments[0].slice(0, 12);
        for (let n; (n = w.nextNode());) if (n.data.replace(/\\u00a0/g, " ").includes(want)) {
          n.parentElement.scrollIntoView({ block: "center" }); break; }
        return null;`, [phrases[0]]));
      await sleep(1000);
      await r.screenshot(shot);
      await closePreview(s);
    });
  }

  await r.quit();
});
