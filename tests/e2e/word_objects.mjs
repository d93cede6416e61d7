// End-to-end run of Word previews with tables and drawings in the real
// program: the LibreOffice-made table and drawing fixtures in the overlay,
// with their screenshots kept for a look beside LibreOffice's own pages.
//   node word_objects.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, invoke, options, until } from "./harness.mjs";
import { closePreview, decodedPictures, inFrame as inFrameOf, openPreview, rowNames } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("word_objects", options());

const TABLES = "tables.docx";
const DRAWINGS = "drawings.docx";

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Word");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "docx-tables.docx"), path.join(library, TABLES));
  fs.copyFileSync(path.join(fixtures, "docx-drawings.docx"), path.join(library, DRAWINGS));

  const s = await r.launch();
  const closeOverlay = () => closePreview(s);
  const preview = (name) => openPreview(s, name);
  const inFrame = (frame, fn) => inFrameOf(s, frame, fn);

  await r.check("the two Word documents are added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("two rows", 60000, async () => (await rowNames(s)).length === 2);
  });

  await r.check("the tables show with their merges, shading and nesting (screenshot kept)", async () => {
    const frame = await preview(TABLES);
    const facts = await inFrame(frame, () => until("tables", 15000, async () => s.execute(`
      const tables = document.querySelectorAll("table");
      if (tables.length < 3) return null;
      const cell = (t) => Array.from(document.querySelectorAll("td")).find((c) => c.textContent.trim() === t);
      const wide = cell("Two columns wide"), tall = cell("Two rows tall, shaded");
      return {
        tables: tables.length,
        nested: !!tables[0].querySelector("table"),
        colspan: wide ? wide.colSpan : 0,
        rowspan: tall ? tall.rowSpan : 0,
        shaded: tall ? getComputedStyle(tall).backgroundColor : "",
        text: document.body.innerText,
      };`)));
    expectEqual("tables", [facts.tables, facts.nested, facts.colspan, facts.rowspan], [3, true, 2, 2]);
    expectEqual("shading", facts.shaded, "rgb(255, 224, 128)");
    for (const want of ["Inner 2", "Below the inner table", "12 cm", "The end."])
      if (!facts.text.includes(want)) throw new Error(`"${want}" is not on the page`);
    await r.screenshot("tables-overlay");
    await closeOverlay();
  });

  await r.check("the pictures, text box, freeform and metafile show (screenshot kept)", async () => {
    const frame = await preview(DRAWINGS);
    const facts = await inFrame(frame, async () => {
      const page = await until("the page", 60000, async () => s.execute(`
        const text = document.body ? document.body.innerText : "";
        if (!text.includes("The end.")) return null;
        const floats = Array.from(document.querySelectorAll("div")).map((d) => getComputedStyle(d).float);
        return {
          svg: Array.from(document.querySelectorAll("img")).filter((i) => i.src.startsWith("data:image/svg+xml")).length,
          left: floats.filter((f) => f === "left").length,
          right: floats.filter((f) => f === "right").length,
          text,
        };`));
      return { ...page, ...(await decodedPictures(s, 4)) };
    });
    expectEqual("pictures", [facts.images, facts.drawn, facts.svg, facts.left, facts.right], [4, 4, 1, 1, 1]);
    for (const want of ["A filled text box", "anchors a freeform triangle", "The end."])
      if (!facts.text.includes(want)) throw new Error(`"${want}" is not on the page`);
    await r.screenshot("drawings-overlay");
    await closeOverlay();
  });
});
