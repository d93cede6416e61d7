// End-to-end run of report files whose metafile pictures collapsed or piled
// their text up, in the real program: the two page pictures of a Word file
// and the chart of a PowerPoint slide that set only a window extent, the
// first picture of a Word 2003 XML file, and two equations whose pieces are
// written at the current position, and a chart of two pies whose parts its
// viewport places. Each picture, drawn by WebKit, must spread over its box
// and its words stand apart in their order. A screenshot of each is kept.
//   node report_pictures_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options } from "./harness.mjs";
import { addAllAndRead, chain, closePreview, frameText, inFrame, openPreview, openSlide, sleep, until } from "./ui/actions.mjs";
import { expectSpread, picturesOf, spread } from "./ui/pictures.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const reports = path.join(here, "..", "fixtures", "reports");
const run = new Run("report_pictures_preview", options());
const FILES = ["Bug47731.doc", "37625.ppt", "testWORD_2006ml.docx"];


// The pixel height a picture's text is shown at.
function shownHeight(p, want) {
  const t = p.texts.find((x) => x.text.includes(want));
  if (!t) throw new Error(`"${want}" is in no text of the picture`);
  return t.height * (p.shown[1] / p.view[3]);
}

// The pieces stand from left to right, each past the one before it.
function expectOrder(p, pieces) {
  let room = -Infinity;
  for (const piece of pieces) {
    const at = [];
    for (const t of p.texts)
      for (let i = t.text.indexOf(piece); i >= 0; i = t.text.indexOf(piece, i + 1)) at.push(t.xs[i]);
    const next = at.filter((x) => x >= room).sort((a, b) => a - b)[0];
    if (next === undefined)
      throw new Error(`"${piece}" stands nowhere right of the pieces before it: ${JSON.stringify(p.texts.map((t) => [t.text, Math.round(t.xs[0])]))}`);
    room = next + 1;
  }
}

await run.run(async (r) => {
  const step = chain(r);
  const library = path.join(r.home, "Documents", "Reports");
  fs.mkdirSync(library, { recursive: true });
  fs.mkdirSync(r.outDir, { recursive: true });
  for (const f of FILES) fs.copyFileSync(path.join(reports, f), path.join(library, f));
  const s = await r.launch();

  await step("the three files are added and read", async () => {
    await addAllAndRead(s, library, FILES.length);
  });

  // Each file's step stands on its own once the files are read.
  await r.check("the Word file's two page pictures fill their pages, their headline legible (screenshots kept)", async () => {
    const frame = await openPreview(s, "Bug47731.doc");
    await until("two pictures", 15000, async () => (await picturesOf(s, frame)).length >= 2);
    const pics = await picturesOf(s, frame);
    pics.forEach((p, i) => expectSpread(p, `picture ${i + 1}`));
    const px = shownHeight(pics[0], "Festive spread");
    r.note(`"Festive spread" shown ${px.toFixed(1)} px high`);
    if (!(px >= 8)) throw new Error(`"Festive spread" is shown ${px} px high`);
    await sleep(1000);
    await r.screenshot("bug47731-page-1");
    await inFrame(s, frame, () => s.execute("document.querySelectorAll('img')[1].scrollIntoView({ block: 'start' }); return null;"));
    await sleep(800);
    await r.screenshot("bug47731-page-2");
    await closePreview(s);
  });

  // Steps to a slide of the deck of 29.
  async function slide(frameWanted, n) {
    const frame = await openSlide(s, "37625.ppt", n, 29);
    await frameText(s, frame, frameWanted);
    await sleep(1000);
    return frame;
  }

  await r.check("slide 21's bar chart spreads over its box with its axis and legend (screenshot kept)", async () => {
    const frame = await slide("Bus fleet covered", 21);
    const chart = (await picturesOf(s, frame)).find((p) => p.texts.some((t) => t.text.includes("Standard Bus")));
    if (!chart) throw new Error("no picture holds the chart's legend");
    expectSpread(chart, "the chart");
    const px = shownHeight(chart, "Standard Bus (1991-1996)");
    r.note(`the legend shown ${px.toFixed(1)} px high`);
    if (!(px >= 6)) throw new Error(`the legend is shown ${px} px high`);
    expectOrder(chart, ["Standard Bus (1991-1996)", "Standard Bus (1996-1999)"]);
    await r.screenshot("ppt-37625-slide21");
    await closePreview(s);
  });

  await r.check("slide 16's chart draws both pies, its labels inside the box, its title's pieces apart (screenshot kept)", async () => {
    const frame = await slide("Transport contributes", 16);
    const chart = (await picturesOf(s, frame)).find((p) => p.texts.some((t) => t.text.includes("UrbAir")));
    if (!chart) throw new Error("no picture holds the chart's title");
    expectSpread(chart, "the chart");
    r.note(`${chart.filled} filled shapes`);
    if (chart.filled < 7) throw new Error(`the chart holds ${chart.filled} filled shapes, not the seven slices`);
    const [vx, vy, vw, vh] = chart.view;
    for (const t of chart.texts) {
      const [x, y, w, h] = t.box;
      if (x < vx - 1 || y < vy - 1 || x + w > vx + vw + 1 || y + h > vy + vh + 1)
        throw new Error(`"${t.text}" stands at ${x.toFixed(0)}-${(x + w).toFixed(0)} in a view box ${chart.view.join(" ")}`);
    }
    // The title's pieces: "UrbAir Mumbai (W" ends before "B 1995)" begins.
    const title = chart.texts.find((t) => t.text.includes("UrbAir Mumbai (WB 1995)"));
    if (!title) throw new Error("the title is not one text");
    for (let i = 0; i + 1 < title.pieces.length; ++i) {
      const [a, b] = [title.pieces[i], title.pieces[i + 1]];
      r.note(`"${a.text}" takes ${a.x.toFixed(1)}-${(a.x + a.room).toFixed(1)}, "${b.text}" starts at ${b.x.toFixed(1)}`);
      if (a.x + a.room > b.x + 1) throw new Error(`"${a.text}" runs ${(a.x + a.room - b.x).toFixed(1)} units into "${b.text}"`);
    }
    await r.screenshot("ppt-37625-slide16");
    await closePreview(s);
  });

  await r.check("slide 24's equations read from left to right (screenshot kept)", async () => {
    const frame = await slide("GHG emissions", 24);
    const pics = await picturesOf(s, frame);
    const first = pics.find((p) => p.texts.some((t) => t.text.includes("Emissions")));
    const second = pics.find((p) => p.texts.some((t) => t.text.includes("Utilisation")));
    if (!first || !second) throw new Error("the equations are in no picture");
    expectOrder(first, ["(", "Vehicle", "_", "kms", ")", "×", "(", "Emissions", "km", ")"]);
    expectOrder(second, ["(", "Vehicles", ")", "×", "(", "Utilisation", ")"]);
    expectSpread(first, "the first equation");
    expectSpread(second, "the second equation");
    await r.screenshot("ppt-37625-slide24");
    await closePreview(s);
  });

  await r.check("the Word 2003 XML file's first picture spreads over its box (screenshot kept)", async () => {
    const frame = await openPreview(s, "testWORD_2006ml.docx");
    await frameText(s, frame, "My Document Title");
    const pics = await picturesOf(s, frame);
    const first = pics.find((p) => p.texts.some((t) => t.text.includes("testJPEG_EXIF.jpg")));
    if (!first) throw new Error("no picture names testJPEG_EXIF.jpg");
    expectSpread(first, "the first picture");
    expectEqual("pictures that collapse", pics.filter((p) => Math.max(...spread(p)) < 0.25).length, 0);
    await inFrame(s, frame, () => s.execute(`const img = [...document.querySelectorAll('img')]
        .find((i) => (i.getAttribute('src') || '').startsWith('data:image/svg+xml'));
      if (img) img.scrollIntoView({ block: 'center' });
      return null;`));
    await sleep(800);
    await r.screenshot("docx-testword-pictures");
    await closePreview(s);
  });

  await r.quit();
});
