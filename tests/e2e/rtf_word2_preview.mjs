// End-to-end run of an RTF file and an old Word for Windows 2.0 document in
// the real program: each previewed from the library as its pages (both fit
// the window), a screenshot of each kept beside LibreOffice's PDF of the
// same file. The RTF is two pages, as in LibreOffice's PDF: its chart
// starts a new page.
//   node rtf_word2_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, invoke, options, sleep, until } from "./harness.mjs";
import { closePreview, decodedPictures, openPreview, previewInfo } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("rtf_word2_preview", options());
const RTF = "harbour log.rtf";
const WORD2 = "harbour report.doc";

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Harbour");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "harbour.rtf"), path.join(library, RTF));
  fs.copyFileSync(path.join(fixtures, "word2-report.doc"), path.join(library, WORD2));
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "harbour-rtf.pdf"), path.join(r.outDir, "libreoffice-harbour-rtf.pdf"));
  fs.copyFileSync(path.join(fixtures, "word2-report.pdf"), path.join(r.outDir, "libreoffice-word2-report.pdf"));

  const s = await r.launch();
  const ids = {};

  await r.check("the two documents are added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("both read", 60000, async () => {
      const files = await invoke(s, "list_files", { q: {} });
      return files.length === 2 && files.every((f) => f.extract !== null);
    });
    for (const f of await invoke(s, "list_files", { q: {} })) ids[path.basename(f.path)] = f.id;
  });

  await r.check("both previews are paged documents", async () => {
    const rtf = await previewInfo(s, ids[RTF]);
    const word2 = await previewInfo(s, ids[WORD2]);
    expectEqual("facts", [rtf.status, rtf.body, word2.status, word2.body],
      [200, '{"kind":"flow","pages":2,"units":1}', 200, '{"kind":"flow","pages":2,"units":1}']);
  });

  // Opens the preview, waits for `last` in the frame, answers the page's
  // facts and keeps a screenshot.
  const look = async (name, last, shot) => {
    const frame = await openPreview(s, name);
    await s.switchToFrame(frame);
    let facts;
    try {
      await until("the pages in the frame", 60000, async () => s.execute(
        "return !!document.body && document.body.innerText.includes(arguments[0]);", [last]));
      await decodedPictures(s, 0);
      facts = await s.execute(`
        const text = document.body.innerText;
        const imgs = Array.from(document.querySelectorAll("img"));
        const cell = document.querySelector("td");
        return {
          text,
          pictures: imgs.filter((i) => i.naturalWidth > 0).length,
          notice: document.querySelector(".notes") ? document.querySelector(".notes").innerText : "",
          border: cell ? getComputedStyle(cell).borderTopStyle : "",
        };`);
    } finally {
      await s.switchToFrame(null);
    }
    await sleep(1000);
    await r.screenshot(shot);
    await closePreview(s);
    return facts;
  };

  await r.check("the RTF shows its styled text, Unicode, table with borders and picture (screenshot kept)",
    async () => {
      const f = await look(RTF, "The end.", "rtf");
      expectEqual("picture and cell border", [f.pictures, f.border], [1, "solid"]);
      for (const want of ["Harbour log", "three ships", "Ελληνικά, русский, 日本語", "“quoted” €5", "Borealis",
        "After the table."])
        if (!f.text.includes(want)) throw new Error(`"${want}" is not on the page: ${f.text.slice(0, 800)}`);
    });

  await r.check("the Word 2.0 document shows its text, capitals and a table without borders (screenshot kept)",
    async () => {
      const f = await look(WORD2, "the end.", "word2");
      expectEqual("cell border", f.border, "none");
      if (!f.notice.startsWith("This is an old Word for Windows document (1990 to 1994)."))
        throw new Error(`the notice is missing: ${f.notice}`);
      for (const want of ["Harbour report", "seventeen lanterns", "STRASSENKARTE and SMALL CAPITALS.", "Visible text.",
        "Borealis", "“quoted” – the end."])
        if (!f.text.includes(want)) throw new Error(`"${want}" is not on the page: ${f.text.slice(0, 800)}`);
      if (f.text.includes("hidden note")) throw new Error("the hidden text is shown");
    });
});
