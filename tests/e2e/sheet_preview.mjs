// End-to-end run of an Excel workbook in the real program: previewed from the
// library, its visible sheets switched with the pane's buttons, a screenshot
// of each kept beside LibreOffice's PDF of the same file.
//   node sheet_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addOneAndRead, closePreview, frameText as textOf, openPreview, previewInfo } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("sheet_preview", options());
const BOOK = "fruit sales.xlsx";

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Sheets");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "workbook.xlsx"), path.join(library, BOOK));
  // LibreOffice's rendering of the same workbook, for looking at beside the screenshots.
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "workbook.pdf"), path.join(r.outDir, "libreoffice-workbook.pdf"));

  const s = await r.launch();
  const label = () => s.execute("const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;");
  const frameText = (frame, want) => textOf(s, frame, want);
  let id = null;

  await r.check("the workbook is added and read", async () => {
    id = await addOneAndRead(s, library);
  });

  await r.check("the preview lists the two visible sheets by name", async () => {
    const a = await previewInfo(s, id);
    expectEqual("facts", [a.status, a.body],
      [200, '{"kind":"sheets","unitNames":["Sales","Notes"],"units":2}']);
  });

  await r.check("the first sheet shows its formatted cells (screenshot kept)", async () => {
    const frame = await openPreview(s, BOOK);
    expectEqual("label", await until("sheet label", 10000, label), "Sales");
    const text = await frameText(frame, "Merged across three");
    for (const want of ["Sold on", "2024-03-15", "12.5%", "$1,234.50", "-42.75", "TRUE", "#DIV/0!", "Bold and blue italic"])
      if (!text.includes(want)) throw new Error(`"${want}" is not on the page: ${text.slice(0, 600)}`);
    if (text.includes("hidden words")) throw new Error("the hidden sheet is shown");
    await sleep(1000);
    await r.screenshot("sheet-sales");
  });

  await r.check("the next sheet button switches to the second sheet (screenshot kept)", async () => {
    await s.click(await s.find('.overlay button[aria-label="Show the next sheet"]'));
    await until("second sheet", 5000, async () => (await label()) === "Notes");
    const frame = (await s.findAll(`iframe[title="Preview of ${BOOK}"]`))[0];
    const text = await frameText(frame, "Two by two");
    if (!text.includes("3.14159")) throw new Error(text.slice(0, 400));
    // The frame's new page is read before it is painted: let it paint.
    await sleep(1000);
    await r.screenshot("sheet-notes");
    await s.click(await s.find('.overlay button[aria-label="Show the previous sheet"]'));
    await until("first sheet again", 5000, async () => (await label()) === "Sales");
    await closePreview(s);
  });
});
