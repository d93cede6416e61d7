// End-to-end run of pictures behind the text and of text boxes the text
// wraps around (.doc, .docx, .odt) and of shapes and metafiles in the lines
// of an OpenDocument text in the real program, from the LibreOffice-made
// fixtures; the screenshots are kept for a look beside LibreOffice's own
// pages.
//   node word_pages.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";
import { Run, expectEqual, invoke, options, sleep, until } from "./harness.mjs";
import { closePreview, decodedPictures, inFrame as inFrameOf, openPreview, rowNames } from "./ui/actions.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures", "render");
const run = new Run("word_pages", options());

const BEHIND = ["behind-text.doc", "behind-text.docx", "behind-text.odt"];
const SHAPES = "odt-shapes.odt";
const WRAP = ["wrap-boxes.doc", "wrap-boxes.docx", "wrap-boxes.odt"];

// The pixels of a screenshot: 8-bit RGB or RGBA, not interlaced.
function decodePng(png) {
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (at < png.length) {
    const len = png.readUInt32BE(at), type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + len);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error("an unexpected PNG form");
      channels = { 2: 3, 6: 4 }[body[9]];
      if (!channels) throw new Error("an unexpected PNG colour type");
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels, out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? out[y * stride + i - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = i >= channels && y > 0 ? out[(y - 1) * stride + i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      out[y * stride + i] = (row[i] + predictor) & 0xff;
    }
  }
  const pixel = (x, y) => Array.from(out.subarray(y * stride + x * channels, y * stride + x * channels + 3));
  return { width, height, at: pixel };
}

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Pages");
  fs.mkdirSync(library, { recursive: true });
  for (const name of [...BEHIND, SHAPES, ...WRAP]) fs.copyFileSync(path.join(fixtures, name), path.join(library, name));
  fs.mkdirSync(r.outDir, { recursive: true });
  for (const name of ["behind-text.pdf", "odt-shapes.pdf", "wrap-boxes.pdf"])
    fs.copyFileSync(path.join(fixtures, name), path.join(r.outDir, `libreoffice-${name}`));

  const s = await r.launch();
  const inFrame = (frame, fn) => inFrameOf(s, frame, fn);

  await r.check("the seven documents are added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("seven rows", 60000, async () => (await rowNames(s)).length === 7);
  });

  for (const name of BEHIND) {
    await r.check(`${name}: the picture shows under the text, not under the page (screenshot kept)`, async () => {
      const frame = await openPreview(s, name);
      const facts = await inFrame(frame, () => until("the picture", 15000, async () => s.execute(`
        const img = document.querySelector("img");
        if (!img || !img.complete || !document.body.innerText.includes("The end.")) return null;
        const box = img.getBoundingClientRect();
        return {
          drawn: img.naturalWidth > 0,
          box: [box.left, box.top, box.width, box.height],
          text: document.body.innerText,
        };`)));
      expectEqual("picture", facts.drawn, true);
      if (!facts.text.includes("The text runs over the picture")) throw new Error("the paragraph is not on the page");
      const origin = await s.execute(`
        const f = document.querySelector('iframe[title="Preview of ${name}"]').getBoundingClientRect();
        return [f.left, f.top, devicePixelRatio];`);
      // The lowest strip of the picture lies below the text: its checks must
      // show there, not the white of the page. The window's first pictures
      // may still be of the moment before the overlay opened.
      const [left, top, width, height] = facts.box, [fx, fy, scale] = origin;
      const coloured = (shot) => {
        let n = 0;
        for (let i = 1; i <= 10; ++i) {
          const x = Math.round((fx + left + (width * i) / 11) * scale), y = Math.round((fy + top + height - 4) * scale);
          const [red, green, blue] = shot.at(Math.min(x, shot.width - 1), Math.min(y, shot.height - 1));
          if (red + green + blue < 720) ++n;
        }
        return n;
      };
      let shown = 0;
      for (let attempt = 0; attempt < 6 && shown < 10; ++attempt) {
        await sleep(500);
        shown = coloured(decodePng(await r.capture()));
      }
      await r.screenshot(`behind-text-${path.extname(name).slice(1)}`);
      expectEqual("points of the picture's lowest strip that show it", shown, 10);
      await closePreview(s);
    });
  }

  await r.check("the shapes show their own text and the metafiles are drawn (screenshot kept)", async () => {
    const frame = await openPreview(s, SHAPES);
    const facts = await inFrame(frame, async () => {
      await until("the page", 60000, async () => s.execute(
        "return !!document.body && document.body.innerText.includes('The end.');"));
      await decodedPictures(s, 2);
      return s.execute(`
        const imgs = Array.from(document.querySelectorAll("img"));
        return {
          svg: imgs.filter((i) => i.src.startsWith("data:image/svg+xml") && i.naturalWidth > 0).length,
          text: document.body.innerText,
        };`);
    });
    expectEqual("drawn metafiles", facts.svg, 2);
    for (const want of ["A rectangle in the line:", "A rectangle", "Six sides", "The end."])
      if (!facts.text.includes(want)) throw new Error(`"${want}" is not on the page`);
    for (const alt of ["Rectangle Title", "blue background", "Hexagon Title", "green hexagon"])
      if (facts.text.includes(alt)) throw new Error(`the alternative text "${alt}" is on the page`);
    await sleep(500);
    await r.screenshot("odt-shapes");
    await closePreview(s);
  });

  for (const name of WRAP) {
    await r.check(`${name}: the text below the boxes is not covered by them (screenshot kept)`, async () => {
      const frame = await openPreview(s, name);
      const covered = await inFrame(frame, () => until("the body", 15000, async () => s.execute(`
        if (!document.body.innerText.includes("Podpis kierownika")) return null;
        const phrases = ["TRYB I PRZEDMIOT", "Postępowanie prowadzone", "Termin wykonania", "Kryterium oceny",
          "Podpis kierownika", "Znak sprawy", "Gmina Przykładowa"];
        const out = [];
        for (const phrase of phrases) {
          const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
          let node;
          while ((node = walker.nextNode()) && !node.data.includes(phrase));
          if (!node) { out.push(phrase + " (missing)"); continue; }
          const range = document.createRange();
          const at = node.data.indexOf(phrase);
          range.setStart(node, at);
          range.setEnd(node, at + phrase.length);
          const box = range.getBoundingClientRect();
          node.parentElement.scrollIntoView({ block: "center" });
          const again = range.getBoundingClientRect();
          const hit = document.elementFromPoint(again.left + again.width / 2, again.top + again.height / 2);
          if (!hit || !(hit === node.parentElement || node.parentElement.contains(hit) || hit.contains(node)))
            out.push(phrase);
        }
        window.scrollTo(0, 0);
        return { out };`)));
      await sleep(500);
      await r.screenshot(`wrap-boxes-${path.extname(name).slice(1)}`);
      expectEqual("phrases covered by a box", covered.out, []);
      await closePreview(s);
    });
  }
});
