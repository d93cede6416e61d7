// End-to-end run of three looks a style passes on, in the real program: a
// deck's embedded objects under a filled "standard" style show their
// pictures on no box; table headings in the window font colour over a white
// heading style are dark on white cells and white on navy ones; OpenSymbol
// dash labels in a Japanese character set are dashes. A screenshot of each is
// kept beside LibreOffice's PDF of the same file, and of the report deck
// whose objects were blue boxes (slide 8: its title, table and chart).
//   node inherited_looks_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options, sleep, until } from "./harness.mjs";
import { addAllAndRead, closePreview, frameText, freshShots, openPreview } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("inherited_looks_preview", options());
const DECK = "quay works.odp";
const TEXT = "string lists.odt";
const RTF = "quay duties.rtf";
const REPORT = "Presentation1.odp";

// In the frame: the pictures drawn, the shapes painted a colour, and the
// text colour of each heading word in the order met.
const LOOK = `
  const shapes = Array.from(document.querySelectorAll('.shape'));
  const headings = Array.from(document.querySelectorAll('td span'))
    .filter((e) => ['Item', 'English', 'German'].includes(e.textContent))
    .map((e) => getComputedStyle(e).color);
  return {
    drawn: Array.from(document.querySelectorAll('img')).filter((i) => i.complete && i.naturalWidth > 0).length,
    coloured: shapes.filter((e) => !['rgba(0, 0, 0, 0)', 'transparent'].includes(getComputedStyle(e).backgroundColor)).length,
    headings: headings.join(' / '),
  };`;

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Quay");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "odp-object-standard.odp"), path.join(library, DECK));
  fs.copyFileSync(path.join(fixtures, "odt-window-colour.odt"), path.join(library, TEXT));
  fs.copyFileSync(path.join(fixtures, "rtf-opensymbol.rtf"), path.join(library, RTF));
  fs.copyFileSync(path.join(fixtures, "..", "reports", REPORT), path.join(library, REPORT));
  fs.mkdirSync(r.outDir, { recursive: true });
  freshShots(r);
  for (const name of ["odp-object-standard", "odt-window-colour", "rtf-opensymbol"])
    fs.copyFileSync(path.join(fixtures, `${name}.pdf`), path.join(r.outDir, `libreoffice-${name}.pdf`));

  const s = await r.launch();

  await r.check("the four documents are added and read", async () => {
    await addAllAndRead(s, library, 4);
  });

  const dark = "rgb(17, 17, 17)", white = "rgb(255, 255, 255)";
  const docs = [
    [DECK, "objects show their pictures on no box", ["The north quay closes in March."],
      (v) => v.drawn >= 2, { drawn: 2, coloured: 0 }, "odp-object-standard"],
    [TEXT, "headings dark on white cells, white on navy", ["String list", "Context menu entry", "~Schliessen"],
      (v) => v.headings, { headings: [dark, dark, dark, white, white, white].join(" / ") }, "odt-window-colour"],
    [RTF, "dash labels are dashes", ["\u2013", "mooring lines", "boat hooks", "check the gauge"],
      () => true, {}, "rtf-opensymbol"],
  ];
  for (const [doc, what, words, ready, look, shot] of docs) {
    await r.check(`${doc}: ${what} (screenshot kept)`, async () => {
      const frame = await openPreview(s, doc);
      const text = await frameText(s, frame, words[0]);
      for (const want of words) if (!text.includes(want)) throw new Error(`"${want}" missing: ${text.slice(0, 400)}`);
      if (text.includes("\ufffd")) throw new Error(`U+FFFD on the page: ${text.slice(0, 400)}`);
      await s.switchToFrame(frame);
      let seen;
      try {
        seen = await until("the page", 10000, async () => {
          const v = await s.execute(LOOK);
          return ready(v) ? v : null;
        });
      } finally {
        await s.switchToFrame(null);
      }
      for (const [k, v] of Object.entries(look)) expectEqual(`${doc} ${k}`, seen[k], v);
      await sleep(2500);
      await r.screenshot(shot);
      await closePreview(s);
    });
  }

  await r.check(`${REPORT}: slide 8's objects show their pictures on no box (screenshot kept)`, async () => {
    const label = () => s.execute("const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;");
    const frame = await openPreview(s, REPORT);
    await frameText(s, frame, "This is the test documents");
    // The bar comes with the preview's facts, which may come after the page.
    await until("slide 1", 30000, async () => (await label()) === "Slide 1 of 10");
    for (let i = 1; i < 8; ++i) {
      await s.click(await s.find('.overlay button[aria-label="Show the next slide"]'));
      await until(`slide ${i + 1}`, 5000, async () => (await label()) === `Slide ${i + 1} of 10`);
    }
    const now = (await s.findAll(`iframe[title="Preview of ${REPORT}"]`))[0];
    await s.switchToFrame(now);
    let seen;
    try {
      seen = await until("the pictures", 10000, async () => {
        const v = await s.execute(LOOK);
        return v.drawn >= 2 ? v : null;
      });
    } finally {
      await s.switchToFrame(null);
    }
    expectEqual("coloured shapes", seen.coloured, 0);
    await sleep(2500);
    await r.screenshot("odp-presentation1-slide-8");
    await closePreview(s);
  });
});
