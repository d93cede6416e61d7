// End-to-end run of an OpenDocument text in the real program: previewed from
// the library as its pages, a screenshot of each kept beside LibreOffice's
// PDF of the same file.
//   node odt_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addOneAndRead, closePreview, openPreview, previewInfo } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("odt_preview", options());
const DOC = "field notes.odt";

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Notes");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "notes.odt"), path.join(library, DOC));
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "notes.pdf"), path.join(r.outDir, "libreoffice-notes.pdf"));

  const s = await r.launch();
  let id = null;

  await r.check("the document is added and read", async () => {
    id = await addOneAndRead(s, library);
  });

  await r.check("the preview is a paged document", async () => {
    const a = await previewInfo(s, id);
    expectEqual("facts", [a.status, a.body], [200, '{"kind":"flow","pages":2,"units":1}']);
  });

  await r.check("the pages show text, table, box, notes and page fields (screenshots kept)", async () => {
    const frame = await openPreview(s, DOC);
    await s.switchToFrame(frame);
    let text = "";
    try {
      text = await until("the pages in the frame", 15000, async () => {
        const t = await s.execute("return document.body ? document.body.innerText : '';");
        return t.includes("The end.") ? t : null;
      });
      const pictures = await s.execute("return document.querySelectorAll('img').length;");
      expectEqual("pictures", pictures, 2);
    } finally {
      await s.switchToFrame(null);
    }
    for (const want of ["Field notes", "three weeks", "Birds nest earlier", "Counts (morning, evening)", "Marsh",
      "A note in a box.", "1 Both teams used the same instruments.", "Page 1 of 2", "Page 2 of 2"])
      if (!text.includes(want)) throw new Error(`"${want}" is not on the page: ${text.slice(0, 800)}`);
    await sleep(1000);
    await r.screenshot("odt-first-page");
    await s.switchToFrame(frame);
    await s.execute("document.getElementById('p2').scrollIntoView();");
    await s.switchToFrame(null);
    await sleep(800);
    await r.screenshot("odt-second-page");
    await closePreview(s);
  });
});
