// End-to-end run of an OpenDocument spreadsheet in the real program:
// previewed from the library, its sheets switched with the pane's buttons, a
// screenshot of each kept beside LibreOffice's PDF of the same file.
//   node ods_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addOneAndRead, closePreview, frameText as textOf, openPreview, previewInfo } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("ods_preview", options());
const BOOK = "household budget.ods";

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Sheets");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "budget.ods"), path.join(library, BOOK));
  fs.mkdirSync(r.outDir, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "budget.pdf"), path.join(r.outDir, "libreoffice-budget.pdf"));

  const s = await r.launch();
  const label = () => s.execute("const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;");
  const frameText = async (want) => textOf(s, (await s.findAll(`iframe[title="Preview of ${BOOK}"]`))[0], want);
  let id = null;

  await r.check("the spreadsheet is added and read", async () => {
    id = await addOneAndRead(s, library);
  });

  await r.check("the preview lists the three sheets by name", async () => {
    const a = await previewInfo(s, id);
    expectEqual("facts", [a.status, a.body],
      [200, '{"kind":"sheets","unitNames":["Budget","Notes","Wide"],"units":3}']);
  });

  const wants = [
    ["Budget", ["Paid on", "31/01/2024", "45.5%", "£1,200.00", "Paid early", "Merged across three", "Twice, after a gap"]],
    ["Notes", ["Checked", "Two rows tall", "01:45:00 PM", "Below the time"]],
    ["Wide", ["Column A", "Column CV, the hundredth", "Column DP, past the grid"]],
  ];
  await r.check("each sheet shows the cells LibreOffice shows (screenshots kept)", async () => {
    await openPreview(s, BOOK);
    for (let i = 0; i < wants.length; ++i) {
      const [name, texts] = wants[i];
      if (i > 0) await s.click(await s.find('.overlay button[aria-label="Show the next sheet"]'));
      await until(`sheet ${name}`, 5000, async () => (await label()) === name);
      const text = await frameText(texts[0]);
      for (const want of texts) if (!text.includes(want)) throw new Error(`"${want}" missing: ${text.slice(0, 600)}`);
      for (const never of ["a comment that is not shown"])
        if (text.includes(never)) throw new Error(`"${never}" is on the page`);
      await sleep(1000);
      await r.screenshot(`sheet-${name.toLowerCase()}`);
    }
    await closePreview(s);
  });
});
