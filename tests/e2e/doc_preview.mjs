// End-to-end run of a Word 97 document (.doc) in the real program: the
// LibreOffice-made fixture previewed from the library as its pages, its page
// count, header numbers and list labels checked against LibreOffice's PDF of
// the same file, and a screenshot of each page kept beside that PDF.
//   node doc_preview.mjs --binary PATH --out DIR
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addOneAndRead, closePreview, openPreview, previewInfo } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("doc_preview", options());
const DOC = "field survey.doc";
const PDF = path.join(fixtures, "doc-report.pdf");

// LibreOffice's pages of the same .doc, as text, one entry a page.
function libreOfficePages() {
  const text = execFileSync("pdftotext", ["-layout", PDF, "-"], { encoding: "utf8" });
  return text.split("\f").filter((p) => p.trim() !== "");
}

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Survey");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "doc-report.doc"), path.join(library, DOC));
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(PDF, path.join(r.outDir, "libreoffice-doc-report.pdf"));
  const lo = libreOfficePages();

  const s = await r.launch();
  let id = null;

  await r.check("the document is added and read", async () => {
    id = await addOneAndRead(s, library);
  });

  await r.check("the preview has as many pages as LibreOffice prints", async () => {
    const a = await previewInfo(s, id);
    expectEqual("facts", [a.status, a.body], [200, `{"kind":"flow","pages":${lo.length},"units":1}`]);
  });

  await r.check("headers, page numbers and list labels match LibreOffice's pages (screenshots kept)", async () => {
    const frame = await openPreview(s, DOC);
    await s.switchToFrame(frame);
    let pages = [];
    try {
      pages = await until("the pages in the frame", 15000, async () => {
        const got = await s.execute(
          "return Array.from(document.querySelectorAll('.page')).map((p) => p.innerText.replace(/\\u00a0/g, ' '));");
        return got.length === lo.length && got[got.length - 1].includes("numbered from five") ? got : null;
      });
    } finally {
      await s.switchToFrame(null);
    }
    // The cover page has its own header; the second section restarts at 5.
    for (const [n, header] of [[0, "Survey cover page"], [1, "Page 5 of"]]) {
      if (!lo[n].includes(header)) throw new Error(`LibreOffice's page ${n + 1} lacks "${header}"`);
      if (!pages[n].includes(header)) throw new Error(`page ${n + 1} lacks "${header}": ${pages[n].slice(0, 300)}`);
    }
    if (pages[1].includes("Survey cover page")) throw new Error("the cover header repeats on page 2");
    for (const label of ["1. Drain the north field", "a) Dig the ditch", "b) Lay the pipe", "2. Fence the south field"]) {
      const [mark, ...words] = label.split(" ");
      const loLine = lo[0].split("\n").find((l) => l.includes(words.join(" ")));
      if (!loLine || !loLine.trim().startsWith(mark)) throw new Error(`LibreOffice labels "${label}" otherwise`);
      if (!pages[0].includes(`${mark}  ${words.join(" ")}`)) throw new Error(`"${label}" is not on page 1`);
    }
    for (const want of ["Field survey", "Overview", "seven sites", "Contents", "Smile 😀 bold after the emoji.",
      "North field", "Wet in spring", "Risk", "12 ha", "The text box above holds a note."])
      if (!pages[0].includes(want)) throw new Error(`"${want}" is not on page 1`);
    // The text box stands at its anchor on page 1, as in LibreOffice.
    if (!lo[0].includes("Boxed note") || !pages[0].includes("Boxed note")) throw new Error("the text box is not on page 1");
    if (pages[1].includes("Boxed note")) throw new Error("the text box comes again on page 2");
    if (!pages[1].includes("Appendix")) throw new Error(`"Appendix" is not on page 2`);
    await sleep(1000);
    await r.screenshot("doc-first-page");
    await s.switchToFrame(frame);
    await s.execute("document.getElementById('p2').scrollIntoView();");
    await s.switchToFrame(null);
    await sleep(800);
    await r.screenshot("doc-second-page");
    await closePreview(s);
  });
});
