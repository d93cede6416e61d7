// End-to-end run of outline frames whose deeper list levels take their
// master's smaller level styles, in the real program: the fixture deck's
// three levels at 24, 16 and 12 pt, and the report deck whose outline ran off
// slide 5 (and slide 53) with every item drawn at the first level's size, and
// off slides 37 and 54 with fixed list indents, a sans face and insets.
// A screenshot of each is kept; LibreOffice's PDF of the fixture beside them.
//   node odp_outline_levels_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options } from "./harness.mjs";
import { addAllAndRead, closePreview, freshShots, frameText, openPreview, sleep, until } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures");
const run = new Run("odp_outline_levels_preview", options());
const DECK = "outline levels.odp";
const REPORT = "ODF-Plugfest-2014.odp";

// For each phrase: the size of its text in CSS pixels, whether it is italic,
// and whether all its lines lie inside the slide.
const LOOK = `
  const slide = document.querySelector('.slide').getBoundingClientRect();
  const out = {};
  for (const want of arguments[0]) {
    const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    let n;
    while ((n = w.nextNode()) && !n.data.includes(want));
    if (!n) { out[want] = null; continue; }
    const st = getComputedStyle(n.parentElement);
    const r = document.createRange();
    r.selectNodeContents(n);
    const inside = Array.from(r.getClientRects()).every((q) => q.top >= slide.top - 1 && q.bottom <= slide.bottom + 1);
    out[want] = [Math.round(parseFloat(st.fontSize) * 0.75), st.fontStyle, inside];
  }
  return out;`;

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Outlines");
  fs.mkdirSync(library, { recursive: true });
  fs.copyFileSync(path.join(fixtures, "render", "outline-levels.odp"), path.join(library, DECK));
  fs.copyFileSync(path.join(fixtures, "reports", REPORT), path.join(library, REPORT));
  freshShots(r);
  fs.copyFileSync(path.join(fixtures, "render", "outline-levels.pdf"), path.join(r.outDir, "libreoffice-outline-levels.pdf"));

  const s = await r.launch();
  const label = () => s.execute("const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;");
  const frameOf = async (name) => (await s.findAll(`iframe[title="Preview of ${name}"]`))[0];

  // The looks of the phrases in the frame once the first is there.
  async function looks(name, phrases) {
    await frameText(s, await frameOf(name), phrases[0]);
    await s.switchToFrame(await frameOf(name));
    try {
      return await s.execute(LOOK, [phrases]);
    } finally {
      await s.switchToFrame(null);
    }
  }

  // Steps the open preview of `of` slides forward from slide `from` to `to`.
  async function step(from, to, of) {
    for (let i = from; ; ++i) {
      await until(`slide ${i}`, 5000, async () => (await label()) === `Slide ${i} of ${of}`);
      if (i === to) return;
      await s.click(await s.find('.overlay button[aria-label="Show the next slide"]'));
    }
  }

  await r.check("the two decks are added and read", async () => {
    await addAllAndRead(s, library, 2);
  });

  await r.check(`${DECK}: each level at its master's size (screenshot kept)`, async () => {
    await openPreview(s, DECK);
    const seen = await looks(DECK, ["The first level", "A second-level item", "A third-level item", "A box's second level"]);
    expectEqual("first level", seen["The first level"], [24, "normal", true]);
    expectEqual("second level", seen["A second-level item"], [16, "normal", true]);
    expectEqual("third level", seen["A third-level item"], [12, "italic", true]);
    expectEqual("a plain box's second level", seen["A box's second level"], [18, "normal", true]);
    await sleep(1500);
    await r.screenshot("odp-outline-levels");
    await closePreview(s);
  });

  const slides = [
    [5, ["OASIS / ECMA", "Slogan after II. World War", "ISO \u201cde jure\u201d/ may dictate usage by law"]],
    [37, ["Earlier: Black Box Change Handling", "ODF 1.0 to 1.2", "Movement of Operation withing List"]],
    [53, ["PRO:", "SIMPLICITY:", "Conformance Test on Standard Level in sight!"]],
    [54, ["PRO:", "NEW OFFICE FEATURE:", "No Data Loss: Collaboration"]],
  ];
  await r.check(`${REPORT}: the outlines of slides 5, 37, 53 and 54 stay on their slides (screenshots kept)`, async () => {
    await openPreview(s, REPORT);
    let at = 1;
    for (const [n, [first, second, last]] of slides) {
      await step(at, n, 56);
      at = n;
      const seen = await looks(REPORT, [first, second, last]);
      expectEqual(`slide ${n}: first level`, seen[first], [24, "normal", true]);
      expectEqual(`slide ${n}: second level`, seen[second], [20, "normal", true]);
      expectEqual(`slide ${n}: last item inside the slide`, seen[last]?.[2], true);
      await sleep(1500);
      await r.screenshot(`odp-plugfest-slide-${n}`);
    }
    await closePreview(s);
  });
});
