// End-to-end run of three Word documents from public bug reports in the real
// program: two Word 6/95 files whose text is in other code pages than their
// language says (Russian in Cyrillic fonts, Czech in a Central European font)
// are found by their own words and previewed legibly, and a Word 97 file whose
// two text boxes stand in line with its text shows its whole body. A
// screenshot of each preview is kept.
//   node word_code_pages.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep } from "./harness.mjs";
import { addAllAndRead, chain, closePreview, frameText, inFrame, invoke, openPreview } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const reports = path.join(here, "..", "fixtures", "reports");
const run = new Run("word_code_pages", options());
const FILES = ["Bug49933.doc", "Bug60936.doc", "Bug46817.doc"];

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

  await step("a Russian and a Czech word each find their file", async () => {
    for (const [word, file] of [["Компания", "Bug49933.doc"], ["Владимиру", "Bug49933.doc"], ["před", "Bug60936.doc"],
      ["skóre", "Bug60936.doc"]]) {
      const hits = await invoke(s, "search_files", { q: query({ text: word }), limit: 10 });
      expectEqual(`files found by ${word}`, hits.map((h) => path.basename(h.file.path)), [file]);
    }
  });

  // Each file, the phrases its preview must show, its screenshot, and the
  // phrase to scroll to for a second one.
  for (const [file, phrases, shot, end] of [
    ["Bug49933.doc", ["Компания Аскат М", "Алиготе, белое п/с", "Владимиру Ильичу"], "bug49933"],
    ["Bug60936.doc", ["4 skóre a před 7 lety"], "bug60936"],
    ["Bug46817.doc", ["inwestycje.cekcyn@las.pl", "TRYB I PRZEDMIOT ZAMÓWIENIA", "Cekcyn, dnia 30.01.2006 r.", "Wójt Gminy"],
      "bug46817", "Wójt Gminy"],
  ]) {
    await step(`the preview of ${file} shows its text (screenshot kept)`, async () => {
      const frame = await openPreview(s, file);
      const text = await frameText(s, frame, phrases[0]);
      for (const p of phrases) if (!text.includes(p)) throw new Error(`"${p}" is not in the preview: ${text.slice(0, 400)}`);
      if (text.includes("\ufffd")) throw new Error("the preview shows U+FFFD");
      await sleep(1000);
      await r.screenshot(shot);
      if (end) {
        await inFrame(s, frame, () => s.execute(`const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
          for (let n; (n = w.nextNode());) if (n.data.includes(arguments[0])) { n.parentElement.scrollIntoView({ block: "end" }); break; }
          return null;`, [end]));
        await sleep(800);
        await r.screenshot(`${shot}-end`);
      }
      await closePreview(s);
    });
  }

  await r.quit();
});
