// The library over files of the kind people keep that readers have got wrong:
// a Word file of many pieces, .docx packages with trailing bytes and with data
// descriptors, a note that mentions "%PDF-", a PDF in composite fonts without
// ToUnicode maps, two names that are not UTF-8 and a workbook whose one long
// shared string fills 12,000 cells. Every file is
// read, every probe word finds its file, and the program's memory stays bounded.
//   node real_files.mjs --binary PATH --out DIR
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { Run, expectEqual, options } from "./harness.mjs";
import { chain, invoke, waitIdle } from "./ui/actions.mjs";

const run = new Run("real_files", options());
const FIXTURES = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../fixtures/extract");

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A deflated ZIP of `members` ([name, text]); `descriptors` writes sizes and
// checksums after each member's data, as streaming writers do.
function zip(members, { descriptors = false, trailing = null } = {}) {
  const parts = [];
  const central = [];
  let offset = 0;
  for (const [name, text] of members) {
    const data = Buffer.from(text);
    const packed = zlib.deflateRawSync(data);
    const crc = crc32(data);
    const nameBytes = Buffer.from(name);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(descriptors ? 0x0808 : 0x0800, 6);
    local.writeUInt16LE(8, 8);
    if (!descriptors) {
      local.writeUInt32LE(crc, 14);
      local.writeUInt32LE(packed.length, 18);
      local.writeUInt32LE(data.length, 22);
    }
    local.writeUInt16LE(nameBytes.length, 26);
    parts.push(local, nameBytes, packed);
    let size = local.length + nameBytes.length + packed.length;
    if (descriptors) {
      const dd = Buffer.alloc(16);
      dd.writeUInt32LE(0x08074b50, 0);
      dd.writeUInt32LE(crc, 4);
      dd.writeUInt32LE(packed.length, 8);
      dd.writeUInt32LE(data.length, 12);
      parts.push(dd);
      size += dd.length;
    }
    const c = Buffer.alloc(46);
    c.writeUInt32LE(0x02014b50, 0);
    c.writeUInt16LE(20, 4);
    c.writeUInt16LE(20, 6);
    c.writeUInt16LE(descriptors ? 0x0808 : 0x0800, 8);
    c.writeUInt16LE(8, 10);
    c.writeUInt32LE(crc, 16);
    c.writeUInt32LE(packed.length, 20);
    c.writeUInt32LE(data.length, 24);
    c.writeUInt16LE(nameBytes.length, 28);
    c.writeUInt32LE(offset, 42);
    central.push(c, nameBytes);
    offset += size;
  }
  const dir = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(members.length, 8);
  end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, dir, end, ...(trailing ? [Buffer.from(trailing)] : [])]);
}

const docx = (words) => [
  ["[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"],
  ["word/document.xml", `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="w"><w:body><w:p><w:r><w:t>${words}</w:t></w:r></w:p></w:body></w:document>`],
];

function sharedStringWorkbook() {
  let rows = "";
  for (let r = 1; r <= 12000; r++) rows += `<row r="${r}"><c r="A${r}" t="s"><v>0</v></c></row>`;
  const long = "sharedstringprobe " + "many words of one long cell ".repeat(36000);
  return zip([
    ["xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"],
    ["xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
      "<Relationship Id=\"rS\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"],
    ["xl/sharedStrings.xml", `<sst><si><t>${long}</t></si></sst>`],
    ["xl/worksheets/sheet1.xml", `<worksheet><sheetData>${rows}</sheetData></worksheet>`],
  ]);
}

// Each case: the file's name (bytes when it is not UTF-8), its content and its probe word.
function makeFolder(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const cases = [
    { name: "many-pieces.doc", bytes: fs.readFileSync(path.join(FIXTURES, "many-pieces.doc")), probe: "piecetableprobe" },
    { name: "trailing.docx", bytes: zip(docx("trailingbytesprobe"), { trailing: "\0".repeat(700) + "added by a mail program" }),
      probe: "trailingbytesprobe" },
    { name: "streamed.docx", bytes: zip(docx("descriptorprobe"), { descriptors: true }), probe: "descriptorprobe" },
    { name: "workbook.xlsx", bytes: sharedStringWorkbook(), probe: "sharedstringprobe" },
    { name: Buffer.from("caf\xe9.txt", "latin1"), bytes: Buffer.from("latinoneprobe\n"), probe: "latinoneprobe" },
    { name: Buffer.from("caf\xe8.txt", "latin1"), bytes: Buffer.from("latintwoprobe\n"), probe: "latintwoprobe" },
    // Read as text once a failing PDF reader falls back for text extensions.
    { name: "notes.txt", bytes: Buffer.from("The header %PDF-1.4 starts every PDF file.\nnotemagicprobe\n"),
      probe: "notemagicprobe" },
    // Composite fonts without a ToUnicode map: a Japanese line in a collection
    // font and a Polish line in an embedded TrueType font (hand-written: no
    // tool here writes such a PDF that keeps its font's cmap).
    { name: "cid-fonts.pdf", bytes: fs.readFileSync(path.join(FIXTURES, "../pdf/cid-no-tounicode.pdf")),
      probe: "Zażółć" },
  ];
  for (const c of cases) {
    const file = typeof c.name === "string" ? path.join(dir, c.name) : Buffer.concat([Buffer.from(dir + "/"), c.name]);
    fs.writeFileSync(file, c.bytes);
  }
  return cases;
}

const query = (over) => ({
  kinds: [], date: null, dateKind: "Modified", folder: null, subdir: null, text: null, tag: null, auto: null,
  id: null, collapse: false, sort: "DateNewest", limit: 100, offset: 0, ...over,
});

// The program's peak resident memory in MiB.
function peakMiB(pids) {
  let most = 0;
  for (const pid of pids) {
    const m = /VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
    if (m) most = Math.max(most, Number(m[1]) / 1024);
  }
  return most;
}

await run.run(async (r) => {
  const step = chain(r);
  const dir = path.join(r.home, "Kept files");
  const cases = makeFolder(dir);
  const s = await r.launch();
  let files = [];

  await step("the folder is scanned and read", async () => {
    await invoke(s, "add_folder", { path: dir, fetchCloud: false });
    await waitIdle(s, 240000);
    const listed = await invoke(s, "list_files", { q: query({}) });
    files = Array.isArray(listed) ? listed : listed.files;
    r.note(files.map((f) => `${path.basename(f.path)}: ${f.extract}`).join(", "));
    await r.screenshot("library");
  });

  await step("every file has its own row and was read", async () => {
    expectEqual("rows", files.length, cases.length);
    const names = files.map((f) => path.basename(f.path)).sort();
    // The two Latin-1 names show as text with U+FFFD, yet are two rows.
    expectEqual("names", names.filter((n) => n === "caf\ufffd.txt").length, 2);
    for (const f of files) {
      expectEqual(`${f.path} state`, f.state, "Ok");
      expectEqual(`${f.path} extraction`, f.extract, "Ok");
    }
  });

  await step("every probe word finds its one file", async () => {
    for (const c of cases) {
      const hits = await invoke(s, "search_files", { q: query({ text: c.probe, sort: "Relevance" }), limit: 10 });
      expectEqual(`hits for ${c.probe}`, hits.length, 1);
    }
  });

  await step("memory stays bounded", async () => {
    const peak = peakMiB(r.processes());
    r.note(`peak resident memory ${peak.toFixed(0)} MiB`);
    // A sanitizer build; the shared strings written out whole would need gigabytes.
    if (peak > 2048) throw new Error(`peak resident memory ${peak.toFixed(0)} MiB`);
  });

  await r.quit();
});
