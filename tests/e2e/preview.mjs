// End-to-end run of the preview roads in the real program: a text page and a
// Word page from the tavix scheme (with their policy), and a PDF through the
// scheme and through the loopback server, byte ranges included.
//   node preview.mjs --binary PATH --out DIR
import crypto from "node:crypto";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, expectEqual, inPage, invoke, options, until } from "./harness.mjs";
import { closePreview, openPreview, overlayTitle as overlayTitleOf, rowNames } from "./ui/actions.mjs";
import { keys } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, "..", "fixtures");
const run = new Run("preview", options());

const TEXT = "plain words.txt";
const WORD = "quarterly report.docx";
const PDF = "scanned letter.pdf";
const PDF_ADDRESS = /^http:\/\/127\.0\.0\.1:(\d+)\/([0-9a-f]{32})\/(\d+)\.pdf$/;
const PAGE_POLICY = new RegExp("^default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'none'; " +
  "base-uri 'none'; frame-ancestors app://localhost; script-src 'sha256-([A-Za-z0-9+/]{43}=)'$");

// One raw HTTP exchange with the loopback server: the whole answer as bytes.
function rawRequest(port, request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const sock = net.connect({ host: "127.0.0.1", port }, () => sock.write(request));
    sock.setTimeout(10000, () => sock.destroy(new Error("no answer in 10 s")));
    sock.on("data", (d) => chunks.push(d));
    sock.on("error", reject);
    sock.on("close", () => resolve(Buffer.concat(chunks)));
  });
}

function splitAnswer(bytes) {
  const end = bytes.indexOf("\r\n\r\n");
  if (end < 0) return { head: bytes.toString("latin1"), body: Buffer.alloc(0) };
  return { head: bytes.subarray(0, end + 4).toString("latin1"), body: bytes.subarray(end + 4) };
}

await run.run(async (r) => {
  const library = path.join(r.home, "Documents", "Previews");
  fs.mkdirSync(library, { recursive: true });
  fs.writeFileSync(path.join(library, TEXT),
    "Plain words for the preview.\n\nA second paragraph with <angle> & ampersand.\n");
  fs.copyFileSync(path.join(fixtures, "render", "report.docx"), path.join(library, WORD));
  fs.copyFileSync(path.join(fixtures, "pdf", "libreoffice.pdf"), path.join(library, PDF));
  const pdfBytes = fs.readFileSync(path.join(library, PDF));

  const s = await r.launch();
  const check = (name, body) => r.check(name, body);
  const ids = {};

  const rows = () => rowNames(s);
  const overlayTitle = () => overlayTitleOf(s);
  const closeOverlay = () => closePreview(s);
  const preview = (name) => openPreview(s, name);
  // Fetches a path of the tavix scheme from the main page.
  const scheme = async (p, headers = {}) => {
    const a = await inPage(s, `async (t, p, headers) => {
      const res = await fetch(t.convertFileSrc(p, "tavix"), { headers });
      const bytes = new Uint8Array(await res.arrayBuffer());
      let bin = "";
      for (const b of bytes) bin += String.fromCharCode(b);
      return { status: res.status, headers: Object.fromEntries(res.headers.entries()), body: btoa(bin) };
    }`, [p, headers]);
    if (!a.ok) throw new Error(`${p}: ${JSON.stringify(a.value)}`);
    return { ...a.value, body: Buffer.from(a.value.body, "base64") };
  };

  await check("the library folder is added and read", async () => {
    await invoke(s, "add_folder", { path: library, fetchCloud: false });
    await until("three rows", 60000, async () => (await rows()).length === 3);
    // Every document has been read once its extraction state is known.
    await until("reading done", 60000, async () => {
      const files = await invoke(s, "list_files", { q: {} });
      return files.length === 3 && files.every((f) => f.extract !== null);
    });
    for (const f of await invoke(s, "list_files", { q: {} })) ids[path.basename(f.path)] = f.id;
    expectEqual("files", Object.keys(ids).sort(), [PDF, TEXT, WORD].sort());
  });

  let pageScript = null;
  await check("the text page comes from the scheme with its one inline script", async () => {
    const a = await scheme(`preview/${ids[TEXT]}`);
    expectEqual("status", a.status, 200);
    expectEqual("type", a.headers["content-type"], "text/html; charset=utf-8");
    const html = a.body.toString("utf8");
    if (!html.includes("Plain words for the preview.")) throw new Error(html.slice(0, 400));
    if (!html.includes("&lt;angle&gt; &amp; ampersand")) throw new Error("the text is not escaped");
    const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((x) => x[1]);
    expectEqual("inline scripts", scripts.length, 1);
    pageScript = scripts[0];
  });

  await check("the facts of a text and a Word document", async () => {
    const t = await scheme(`preview-info/${ids[TEXT]}`);
    expectEqual("text facts", [t.status, t.headers["content-type"], t.body.toString()],
      [200, "application/json", '{"kind":"flow","pages":1,"units":1}']);
    const w = await scheme(`preview-info/${ids[WORD]}`);
    expectEqual("word facts", [w.status, w.body.toString()], [200, '{"kind":"flow","pages":2,"units":1}']);
    const p = await scheme(`preview-info/${ids[PDF]}`);
    expectEqual("pdf facts", [p.status, p.body.toString()], [404, "A PDF has no pages to list here."]);
    const none = await scheme("preview/999999");
    expectEqual("unknown id", [none.status, none.body.toString()], [404, "That document is no longer in the library."]);
  });

  await check("the text page shows in the overlay's frame under its policy", async () => {
    const frame = await preview(TEXT);
    expectEqual("sandbox", await s.execute("return arguments[0].getAttribute('sandbox');", [frame]), "allow-scripts");
    await s.switchToFrame(frame);
    try {
      await until("text", 15000, async () => (await s.execute(
        "return document.body ? document.body.innerText : '';")).includes("Plain words for the preview."));
      // An inline script that the policy does not name is refused, and the
      // report carries the policy as the page's header gave it.
      const refused = await s.executeAsync(`
        const done = arguments[arguments.length - 1];
        document.addEventListener("securitypolicyviolation",
          (e) => done([e.violatedDirective, e.originalPolicy, e.disposition]), { once: true });
        const sc = document.createElement("script");
        sc.textContent = "window.__ran = true;";
        document.body.appendChild(sc);
        setTimeout(() => done(window.__ran ? "ran" : "no report"), 3000);`);
      if (!Array.isArray(refused)) throw new Error(`inline script: ${refused}`);
      const [directive, policy, disposition] = refused;
      r.note(`policy: ${policy}`);
      if (!directive.startsWith("script-src")) throw new Error(`violated ${directive}`);
      expectEqual("enforced", disposition, "enforce");
      const m = PAGE_POLICY.exec(policy);
      if (!m || policy.length !== 196) throw new Error(`policy ${policy}`);
      if (pageScript === null) throw new Error("the page's script is not known");
      expectEqual("digest of the page's script", m[1], crypto.createHash("sha256").update(pageScript, "utf8").digest("base64"));
      await r.screenshot("text-overlay");
      // The page's own script runs: it hands Escape to the overlay.
      await s.click(await s.find("body"));
      await s.chord(keys.escape);
    } finally {
      await s.switchToFrame(null);
    }
    await until("overlay closed by the page's Escape", 5000, async () => (await overlayTitle()) === null);
  });

  await check("the Word page shows both pages in the overlay (screenshot kept)", async () => {
    const frame = await preview(WORD);
    const label = await until("page label", 10000, async () => s.execute(
      "const l = document.querySelector('.overlay .bar .label'); return l ? l.textContent : null;"));
    expectEqual("label", label, "Page 1 of 2");
    await s.switchToFrame(frame);
    try {
      const text = await until("text", 15000, async () => {
        const t = await s.execute("return document.body ? document.body.innerText : '';");
        return t.includes("Overview") ? t : null;
      });
      for (const want of ["Quarterly report header", "record sales", "Mostly in the north", "Hire two engineers",
        "Appendix", "Page 1 of 2", "Page 2 of 2"]) {
        if (!text.includes(want)) throw new Error(`"${want}" is not on the page: ${text.slice(0, 600)}`);
      }
    } finally {
      await s.switchToFrame(null);
    }
    const png = await r.screenshot("word-overlay-page-1");
    fs.writeFileSync(path.join(r.outDir, "docx-report-overlay.png"), png);
    await s.click(await s.find('.overlay button[aria-label="Show the next page"]'));
    await until("page 2", 5000, async () => (await s.execute(
      "return document.querySelector('.overlay .bar .label').textContent;")) === "Page 2 of 2");
    const src = await s.execute("return arguments[0].src;", [frame]);
    if (!src.endsWith("#p2")) throw new Error(`frame address ${src}`);
    await r.screenshot("word-overlay-page-2");
    await closeOverlay();
  });

  await check("PDF bytes and ranges come through the scheme", async () => {
    const p = `preview/${ids[PDF]}`;
    const whole = await scheme(p);
    expectEqual("whole", [whole.status, whole.headers["content-type"], whole.body.equals(pdfBytes)],
      [200, "application/pdf", true]);
    const first = await scheme(p, { Range: "bytes=0-7" });
    expectEqual("first bytes", [first.status, first.body.toString("latin1")], [206, pdfBytes.subarray(0, 8).toString("latin1")]);
    if (first.headers["content-range"] !== undefined)
      expectEqual("content range", first.headers["content-range"], `bytes 0-7/${pdfBytes.length}`);
    const tail = await scheme(p, { Range: "bytes=-16" });
    expectEqual("last bytes", [tail.status, tail.body.equals(pdfBytes.subarray(pdfBytes.length - 16))], [206, true]);
    const beyond = await scheme(p, { Range: `bytes=${pdfBytes.length}-` });
    expectEqual("beyond", [beyond.status, beyond.body.toString()], [416, "That part of the document does not exist."]);
  });

  let server = null;
  await check("the PDF shows in the overlay's frame from the loopback server", async () => {
    const frame = await preview(PDF);
    const src = await s.execute("return arguments[0].src;", [frame]);
    const m = PDF_ADDRESS.exec(src);
    if (!m) throw new Error(`frame address ${src}`);
    expectEqual("document id", Number(m[3]), ids[PDF]);
    expectEqual("pdf_url", await invoke(s, "pdf_url", { id: ids[PDF] }), src);
    server = { url: src, port: Number(m[1]), token: m[2], id: m[3] };
    expectEqual("no sandbox", await s.execute("return arguments[0].hasAttribute('sandbox');", [frame]), false);
    await s.switchToFrame(frame);
    try {
      expectEqual("PDF document", await s.execute("return [document.contentType, location.href];"), ["application/pdf", src]);
      // The frame's own origin asks the server for a range, as a PDF viewer does.
      const part = await s.executeAsync(`
        const done = arguments[arguments.length - 1];
        fetch(location.href, { headers: { Range: "bytes=1-4" } }).then(
          async (res) => done([res.status, res.headers.get("content-range"), await res.text()]),
          (e) => done(["failed", String(e)]));`);
      expectEqual("range from the frame", part, [206, `bytes 1-4/${pdfBytes.length}`, "PDF-"]);
      // The web view draws the PDF with its own viewer, in a frame inside.
      await s.switchToFrame(await until("viewer frame", 10000, async () => (await s.findAll("iframe"))[0] ?? null));
      await until("PDF text shown", 20000, async () => s.execute(
        "return Array.from(document.querySelectorAll('.textLayer')).map((l) => l.textContent).join(' ').includes('Tavix fixture written by LibreOffice');"));
    } finally {
      await s.switchToFrame(null);
    }
    await r.screenshot("pdf-overlay");
    await closeOverlay();
  });

  await check("the loopback server answers ranges and refuses what is not its own", async () => {
    if (!server) throw new Error("no server address");
    const { port, token, id } = server;
    const host = `Host: 127.0.0.1:${port}\r\n`;
    const size = pdfBytes.length;
    const tail = [
      "Cache-Control: no-store\r\n", "X-Content-Type-Options: nosniff\r\n", "Connection: close\r\n\r\n"].join("");

    let a = splitAnswer(await rawRequest(port, `GET /${token}/${id}.pdf HTTP/1.1\r\n${host}Range: bytes=8-15\r\n\r\n`));
    expectEqual("range head", a.head, "HTTP/1.1 206 Partial Content\r\nContent-Type: application/pdf\r\n" +
      `Accept-Ranges: bytes\r\nContent-Length: 8\r\nContent-Range: bytes 8-15/${size}\r\n${tail}`);
    expectEqual("range body", a.body.equals(pdfBytes.subarray(8, 16)), true);

    a = splitAnswer(await rawRequest(port, `GET /${token}/${id}.pdf?x=1 HTTP/1.1\r\n${host}Range: bytes=${size - 3}-${size + 100}\r\n\r\n`));
    expectEqual("range at the end", [a.head.split("\r\n")[0], a.body.equals(pdfBytes.subarray(size - 3))],
      ["HTTP/1.1 206 Partial Content", true]);

    a = splitAnswer(await rawRequest(port, `GET /${token}/${id}.pdf HTTP/1.1\r\n${host}\r\n`));
    expectEqual("whole head", a.head, "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n" +
      `Accept-Ranges: bytes\r\nContent-Length: ${size}\r\n${tail}`);
    expectEqual("whole body", a.body.equals(pdfBytes), true);

    a = splitAnswer(await rawRequest(port, `HEAD /${token}/${id}.pdf HTTP/1.1\r\n${host}\r\n`));
    expectEqual("HEAD", [a.head.split("\r\n")[0], a.body.length], ["HTTP/1.1 200 OK", 0]);

    const statusOnly = (code, reason) => `HTTP/1.1 ${code} ${reason}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`;
    const wrongToken = token.replace(/^./, (c) => (c === "0" ? "1" : "0"));
    const cases = [
      ["wrong token", `GET /${wrongToken}/${id}.pdf HTTP/1.1\r\n${host}\r\n`, statusOnly(404, "Not Found")],
      ["not a PDF of the library", `GET /${token}/999999.pdf HTTP/1.1\r\n${host}\r\n`, statusOnly(404, "Not Found")],
      ["wrong Host", `GET /${token}/${id}.pdf HTTP/1.1\r\nHost: localhost:${port}\r\n\r\n`, statusOnly(403, "Forbidden")],
      ["POST", `POST /${token}/${id}.pdf HTTP/1.1\r\n${host}\r\n`, statusOnly(405, "Method Not Allowed")],
      ["range beyond the end", `GET /${token}/${id}.pdf HTTP/1.1\r\n${host}Range: bytes=${size}-\r\n\r\n`,
        `HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */${size}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`],
    ];
    for (const [what, request, want] of cases) {
      const got = (await rawRequest(port, request)).toString("latin1");
      expectEqual(what, got, want);
    }
  });
});
