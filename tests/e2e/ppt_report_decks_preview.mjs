// End-to-end run of three PowerPoint 97-2003 report decks in the real
// program, each on the slide that showed a fault, kept as a screenshot and
// checked where the eye would look: text boxes centred as PowerPoint sets
// them, curved arrows and texture-filled cells that stand over no text, a
// body placeholder without a box behind its words, the marks of a table
// drawn in a metafile in a face of symbols, and a slide whose items fit it
// only in the fonts' own glyph widths, and two slides whose body text runs
// past the slide unless it is made smaller to fit, as PowerPoint shows it.
//   node ppt_report_decks_preview.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, options } from "./harness.mjs";
import { addAllAndRead, closePreview, frameText, openSlide, phraseLines, sleep } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const reports = path.join(here, "..", "fixtures", "reports");
const run = new Run("ppt_report_decks_preview", options());
const DECKS = [
  { file: "45543.ppt", slide: 1, of: 11, title: "Access to Finance for Local Governments", shot: "ppt-45543-slide1" },
  { file: "45543.ppt", slide: 3, of: 11, title: "Project finance cycle", shot: "ppt-45543-slide3" },
  { file: "45543.ppt", slide: 8, of: 11, title: "Local conditions", shot: "ppt-45543-slide8" },
  { file: "44770.ppt", slide: 7, of: 19, title: "MIPS: Software conventions", shot: "ppt-44770-slide7" },
  { file: "44296.ppt", slide: 1, of: 1, title: "John Developer", shot: "ppt-44296-slide1" },
];

// Every shape of the slide: its words, its first paragraph's alignment,
// its background and its border width.
async function shapesOf(s, frame) {
  await s.switchToFrame(frame);
  try {
    return await s.execute(`
      return Array.from(document.querySelectorAll('.slide .shape')).map((e) => {
        const st = getComputedStyle(e);
        const p = e.querySelector('p');
        return { text: e.textContent.replace(/\\s+/g, ' ').trim(), align: p ? getComputedStyle(p).textAlign : '',
                 background: st.backgroundColor, border: parseFloat(st.borderTopWidth) || 0 };
      });`);
  } finally {
    await s.switchToFrame(null);
  }
}

// The marks of the slide's "Project Feasibility Map", a metafile picture:
// how many of its texts are the black circle and square, how many are set
// in a face of symbols, and, painted at the size the slide shows the
// picture, the share of each mark's box that takes the mark's colour.
async function marksOf(s, frame) {
  await s.switchToFrame(frame);
  try {
    return await s.executeAsync(`
      const done = arguments[arguments.length - 1];
      (async () => {
        for (const img of document.querySelectorAll('.slide img')) {
          const src = img.getAttribute('src') || '';
          const head = 'data:image/svg+xml;base64,';
          if (!src.startsWith(head)) continue;
          const text = new TextDecoder().decode(Uint8Array.from(atob(src.slice(head.length)), (c) => c.charCodeAt(0)));
          if (!text.includes('Project Feasibility Map')) continue;
          const svg = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
          const vb = svg.getAttribute('viewBox').split(' ').map(Number);
          const texts = [...svg.querySelectorAll('text')];
          const symbolFaces = texts.filter((t) => /webdings|wingdings|symbol/i.test(t.getAttribute('style') || '')).length;
          const marks = texts.filter((t) => t.textContent === '\u2B24' || t.textContent === '\u25A0');
          const box = img.getBoundingClientRect();
          const c = document.createElement('canvas');
          c.width = Math.round(box.width);
          c.height = Math.round(box.height);
          const g = c.getContext('2d');
          const pic = new Image();
          pic.src = src;
          await pic.decode();
          g.fillStyle = '#ffffff';
          g.fillRect(0, 0, c.width, c.height);
          g.drawImage(pic, 0, 0, c.width, c.height);
          const sx = c.width / vb[2], sy = c.height / vb[3];
          const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
          const sizeOf = (t) => parseFloat(/font-size:([\\d.]+)px/.exec(t.getAttribute('style'))[1]);
          const inked = marks.map((t) => {
            const size = sizeOf(t);
            const x0 = Math.floor((+t.getAttribute('x') - vb[0]) * sx), y1 = Math.ceil((+t.getAttribute('y') - vb[1]) * sy);
            const w = Math.max(1, Math.round(size * 0.8 * sx)), h = Math.max(1, Math.round(size * 0.7 * sy));
            const px = g.getImageData(x0, y1 - h, w, h).data;
            const [r, gr, b] = hex(t.getAttribute('fill'));
            let near = 0;
            for (let i = 0; i < px.length; i += 4)
              if (Math.abs(px[i] - r) + Math.abs(px[i + 1] - gr) + Math.abs(px[i + 2] - b) < 90) ++near;
            return near / (w * h);
          });
          const circles = marks.filter((t) => t.textContent === '\u2B24').length;
          done({ circles, squares: marks.length - circles, symbolFaces, least: Math.min(...inked),
                 px: marks.length ? Math.round(sizeOf(marks[0]) * sy) : 0 });
          return;
        }
        done(null);
      })().catch((e) => done({ error: String(e) }));`, [], 20000);
  } finally {
    await s.switchToFrame(null);
  }
}

// Slide 5 of 45543.ppt, whose four items fit the slide only when each glyph
// keeps its font's width.
const FITTED = { file: "45543.ppt", slide: 5, of: 11, title: "Project preparation", shot: "ppt-45543-slide5" };

// Slides 3 and 19 of 37625.ppt, whose body placeholders hold more than fits:
// their text is made smaller, and the last lines stay on the slide.
const SHRUNK = [
  { file: "37625.ppt", slide: 3, of: 29, title: "Urban transport in India", shot: "ppt-37625-slide3",
    phrases: ["Large urban population", "Implications for economic sustainability", "Cities are vertices of continued growth"] },
  { file: "37625.ppt", slide: 19, of: 29, title: "Project description", shot: "ppt-37625-slide19",
    phrases: ["Existing maintenance regime inadequate", "10-20% improvement in fuel efficiency in India (Das et al)"] },
];

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Reports");
  fs.mkdirSync(library, { recursive: true });
  fs.mkdirSync(r.outDir, { recursive: true });
  for (const f of new Set([...DECKS, FITTED, ...SHRUNK].map((d) => d.file))) fs.copyFileSync(path.join(reports, f), path.join(library, f));
  const s = await r.launch();

  // Opens the deck and steps to its slide; keeps a screenshot; gives the frame.
  async function show(deck) {
    const frame = await openSlide(s, deck.file, deck.slide, deck.of);
    await frameText(s, frame, deck.title);
    await sleep(1000);
    await r.screenshot(deck.shot);
    return frame;
  }

  await r.check("the four decks are added and read", async () => {
    await addAllAndRead(s, library, 4);
  });

  await r.check("the title slide's text boxes stand centred (screenshot kept)", async () => {
    const shapes = await shapesOf(s, await show(DECKS[0]));
    for (const words of ["Access to Finance", "Antonio Vives", "Removing financing obstacles"]) {
      const shape = shapes.find((x) => x.text.startsWith(words));
      if (!shape) throw new Error(`"${words}" is on no shape`);
      expectEqual(words, shape.align, "center");
    }
    await closePreview(s);
  });

  await r.check("a later slide's title text box stands centred (screenshot kept)", async () => {
    const shapes = await shapesOf(s, await show(DECKS[1]));
    expectEqual("Project finance cycle", shapes.find((x) => x.text === "Project finance cycle")?.align, "center");
    await closePreview(s);
  });

  await r.check("no thick box and no solid cyan over the register table (screenshot kept)", async () => {
    const shapes = await shapesOf(s, await show(DECKS[3]));
    const thick = shapes.filter((x) => x.border > 4);
    // Only the frame round the code A() { B() ; } is drawn 4.5 pt thick.
    expectEqual("thick frames", thick.length, 1);
    const cyan = shapes.filter((x) => x.background === "rgb(0, 184, 255)");
    expectEqual("cyan boxes", cyan.length, 0);
    await closePreview(s);
  });

  await r.check("the feasibility map's marks are circles and a square in their colours (screenshot kept)", async () => {
    const marks = await marksOf(s, await show(DECKS[2]));
    if (!marks || marks.error) throw new Error(`the map's picture: ${JSON.stringify(marks)}`);
    r.note(`marks: ${JSON.stringify(marks)}`);
    // 67 circles in the cells and the legend, the legend's one square.
    expectEqual("circles", marks.circles, 67);
    expectEqual("squares", marks.squares, 1);
    expectEqual("texts in a face of symbols", marks.symbolFaces, 0);
    // A solid mark fills much of its box; a letter or an empty glyph box does not.
    if (!(marks.least >= 0.35)) throw new Error(`a mark covers only ${marks.least} of its box in its colour`);
    await closePreview(s);
  });

  await r.check("the author's name stands on no box (screenshot kept)", async () => {
    const shapes = await shapesOf(s, await show(DECKS[4]));
    const author = shapes.find((x) => x.text.startsWith("John Developer"));
    if (!author) throw new Error("the author's name is on no shape");
    expectEqual("its background", author.background, "rgba(0, 0, 0, 0)");
    expectEqual("its border", author.border, 0);
    await closePreview(s);
  });

  await r.check("slide 5's four items fit the slide, its lines broken as LibreOffice breaks them (screenshot kept)", async () => {
    const found = await phraseLines(s, await show(FITTED), ["Donors and multilaterals financial institutions",
      "Both would leverage other funds: \u201cteach them", "how to fish instead of giving them fish"]);
    r.note(`lines: ${JSON.stringify(found)}`);
    for (const f of found) expectEqual(`lines of "${f.phrase}"`, f.lines, 1);
    const last = found[2];
    if (!(last.past <= 0)) throw new Error(`the last item runs ${last.past} pt past the slide's bottom edge`);
    await closePreview(s);
  });

  for (const deck of SHRUNK) {
    await r.check(`slide ${deck.slide} of ${deck.file}: its body text is made smaller and its last line stays on the slide (screenshot kept)`, async () => {
      const found = await phraseLines(s, await show(deck), deck.phrases);
      r.note(`lines: ${JSON.stringify(found)}`);
      for (const f of found) {
        if (!f.lines) throw new Error(`"${f.phrase}" is not on the slide`);
        if (!(f.past <= 0)) throw new Error(`"${f.phrase}" runs ${f.past} pt past the slide's bottom edge`);
      }
      await closePreview(s);
    });
  }
});
