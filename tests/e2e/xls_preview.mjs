// End-to-end run of Excel 97 and Excel 95 workbooks in the real program:
// each previewed from the library, the visible sheets switched with the
// pane's buttons, a screenshot of each kept beside LibreOffice's PDF of the
// same file.
//   node xls_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { closePreview, frameText as textOf, invoke, openPreview, previewInfo, rowNames } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures");
const run = new Run("xls_preview", options());
const BOOKS = [
  { name: "harbour ledger.xls", from: "render/ledger.xls", pdf: "render/ledger.pdf", shot: "xls97" },
  { name: "harbour ledger 95.xls", from: "render/ledger-biff5.xls", pdf: "render/ledger-biff5.pdf", shot: "xls95" },
  { name: "harbour survey.xls", from: "extract/binary-biff5.xls", shot: "xls95-survey" },
];

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Ledgers");
  fs.mkdirSync(library, { recursive: true });
  fs.mkdirSync(r.outDir, { recursive: true });
  for (const b of BOOKS) {
    fs.copyFileSync(path.join(fixtures, b.from), path.join(library, b.name));
    // LibreOffice's rendering of the same workbook, for looking at beside the screenshots.
    if (b.pdf) fs.copyFileSync(path.join(fixtures, b.pdf), path.join(r.outDir, `libreoffice-${b.shot}.pdf`));
  }

  const s = await r.launch();
  const label = () => s.execute("const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;");
  const frameText = (frame, want) => textOf(s, frame, want);
  const ids = {};

  await r.check("the workbooks are added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("three rows", 60000, async () => (await rowNames(s)).length === BOOKS.length);
    await until("reading done", 60000, async () => {
      const files = await invoke(s, "list_files", { q: {} });
      return files.length === BOOKS.length && files.every((f) => f.extract !== null);
    });
    for (const f of await invoke(s, "list_files", { q: {} })) ids[path.basename(f.path)] = f.id;
  });

  await r.check("each preview lists the visible sheets by name", async () => {
    for (const [name, units] of [["harbour ledger.xls", '["Ledger","Tides"]'], ["harbour ledger 95.xls", '["Ledger","Tides"]'],
      ["harbour survey.xls", '["Catch","Notes"]']]) {
      const a = await previewInfo(s, ids[name]);
      expectEqual(name, [a.status, a.body], [200, `{"kind":"sheets","unitNames":${units},"units":2}`]);
    }
  });

  for (const b of BOOKS.slice(0, 2)) {
    await r.check(`${b.name}: the first sheet shows its formatted cells (screenshot kept)`, async () => {
      const frame = await openPreview(s, b.name);
      expectEqual("label", await until("sheet label", 10000, label), "Ledger");
      const text = await frameText(frame, "Storm warning across three");
      for (const want of ["Vessel", "2024-03-15", "85%", "1234.50", "0.25", "harbour master", "TRUE", "FALSE", "#DIV/0!", "19"])
        if (!text.includes(want)) throw new Error(`"${want}" is not on the page: ${text.slice(0, 600)}`);
      if (text.includes("hidden names")) throw new Error("the hidden sheet is shown");
      await sleep(1000);
      await r.screenshot(`${b.shot}-ledger`);
    });

    await r.check(`${b.name}: the next sheet button shows the second sheet (screenshot kept)`, async () => {
      await s.click(await s.find('.overlay button[aria-label="Show the next sheet"]'));
      await until("second sheet", 5000, async () => (await label()) === "Tides");
      const frame = (await s.findAll(`iframe[title="Preview of ${b.name}"]`))[0];
      const text = await frameText(frame, "Two by two");
      for (const want of ["High water", "4.75", "Day 30"])
        if (!text.includes(want)) throw new Error(`"${want}" is not on the page: ${text.slice(0, 400)}`);
      if (text.includes("far east")) throw new Error("the cell in column 150 is shown");
      await sleep(1000);
      await r.screenshot(`${b.shot}-tides`);
      await closePreview(s);
    });
  }

  await r.check("the Excel 95 survey shows its cells (screenshot kept)", async () => {
    const frame = await openPreview(s, "harbour survey.xls");
    const text = await frameText(frame, "Mackerel");
    for (const want of ["Species", "Weight", "12.5", "Herring"])
      if (!text.includes(want)) throw new Error(`"${want}" is not on the page: ${text.slice(0, 400)}`);
    await sleep(1000);
    await r.screenshot("xls95-survey");
    await closePreview(s);
  });
});
