// Builds the licence list that About shows, from what the build really holds:
// the npm packages whose code lands in the bundle, the Debian libraries the
// program links (with everything they pull in), and what Auto tags fetch and load.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const VIRTUAL = "virtual:third-party";
export const THIRD_PARTY_ID = "\0third-party";
const PLACEHOLDER = "__TAVIX_THIRD_PARTY__";

// The development packages whose libraries the program links (cmake/deps.cmake).
export const LINKED_DEV_PACKAGES = [
  "libsqlite3-dev", "nlohmann-json3-dev", "librust-blake3-dev", "libzip-dev", "zlib1g-dev", "libicu-dev",
  "libqpdf-dev", "libcmark-gfm-dev", "libcmark-gfm-extensions-dev", "libcurl4-openssl-dev", "libssl-dev",
  "libbrotli-dev", "libgtk-3-dev", "libwebkit2gtk-4.1-dev", "libglib2.0-dev",
];

const MIT_ONNX = `MIT License

Copyright (c) Microsoft Corporation

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
`;

function readText(path) {
  try {
    return readFileSync(path, "utf8");
  } catch {
    return null;
  }
}

/** What Auto tags download and load at run time. */
function runtimeEntries() {
  const apache = readText("/usr/share/common-licenses/Apache-2.0") ?? "Apache License, Version 2.0";
  return [
    {
      license: "Apache-2.0",
      text: apache,
      packages: [
        {
          name: "paraphrase-multilingual-MiniLM-L12-v2",
          version: "",
          url: "https://huggingface.co/sentence-transformers/paraphrase-multilingual-MiniLM-L12-v2",
          note: "The language model behind Auto tags, downloaded once when Auto tags are switched on.",
        },
      ],
    },
    {
      license: "MIT",
      text: MIT_ONNX,
      packages: [
        {
          name: "ONNX Runtime",
          version: "",
          url: "https://onnxruntime.ai",
          note: "Runs the language model on this computer; loaded only while Auto tags work.",
        },
      ],
    },
  ];
}

/** The licence of a Debian copyright file: that of "Files: *" when it is machine-readable. */
export function copyrightLicense(text) {
  const stanzas = text.split(/\n\s*\n/);
  const field = (stanza, name) => {
    const m = stanza.match(new RegExp(`^${name}:[ \\t]*(.*)$`, "mi"));
    return m ? m[1].trim() : null;
  };
  for (const s of stanzas) {
    if (field(s, "Files") === "*") {
      const l = field(s, "License");
      if (l) return l;
    }
  }
  for (const s of stanzas) {
    const l = field(s, "License");
    if (l) return l;
  }
  return "See the licence text";
}

function installedPackages() {
  let out;
  try {
    out = execFileSync(
      "dpkg-query",
      ["-W", "-f", "${Package}\\t${Version}\\t${db:Status-Status}\\t${Homepage}\\t${Pre-Depends}, ${Depends}\\n"],
      { encoding: "utf8", maxBuffer: 64 * 1024 * 1024, stdio: ["ignore", "pipe", "ignore"] },
    );
  } catch {
    return new Map();
  }
  const map = new Map();
  for (const line of out.split("\n")) {
    const [name, version, status, homepage, deps] = line.split("\t");
    if (!name || status !== "installed") continue;
    const depends = (deps ?? "")
      .split(",")
      .map((d) => d.trim())
      .filter(Boolean)
      .map((d) =>
        d.split("|").map((alt) => {
          const m = alt.trim().match(/^([^\s(:]+)(?::\S+)?\s*(?:\(\s*([<>=]+)\s*([^)]+)\))?/);
          return m ? { name: m[1], op: m[2] ?? null, version: m[3]?.trim() ?? null } : null;
        }).filter(Boolean),
      );
    map.set(name, { name, version, homepage: homepage ?? "", depends });
  }
  return map;
}

const isLibrary = (name) =>
  (name.startsWith("lib") || name === "zlib1g") && !/-(dev|bin|common|data|doc|tools|utils|l10n)$/.test(name);

/** The Debian packages of the linked libraries and of every library they depend on. */
export function linkedPackages(installed, devPackages = LINKED_DEV_PACKAGES) {
  const start = [];
  for (const dev of devPackages) {
    const p = installed.get(dev);
    if (!p) continue;
    const runtime = p.depends
      .flat()
      .filter((d) => d.op === "=" && isLibrary(d.name) && installed.has(d.name))
      .map((d) => d.name);
    start.push(...(runtime.length ? runtime : [dev]));
  }
  const seen = new Set();
  const queue = [...start];
  while (queue.length) {
    const name = queue.shift();
    if (seen.has(name)) continue;
    seen.add(name);
    for (const alts of installed.get(name)?.depends ?? []) {
      const hit = alts.find((a) => installed.has(a.name));
      if (hit && isLibrary(hit.name) && !seen.has(hit.name)) queue.push(hit.name);
    }
  }
  return [...seen].map((n) => installed.get(n));
}

function debianEntries() {
  const out = [];
  for (const p of linkedPackages(installedPackages())) {
    const text = readText(`/usr/share/doc/${p.name}/copyright`);
    if (text === null) continue;
    out.push({
      license: copyrightLicense(text),
      text,
      package: { name: p.name, version: p.version, url: p.homepage || `https://packages.debian.org/${p.name}` },
    });
  }
  return out;
}

const LICENCE_FILE = /^(licen[cs]e|copying)(\.(md|txt))?$/i;

/** The package folder of a bundled module, or null for the app's own code. */
export function packageDirOf(id) {
  const clean = id.replace(/^\0/, "").split("?")[0];
  const at = clean.lastIndexOf("/node_modules/");
  if (at < 0) return null;
  const rest = clean.slice(at + "/node_modules/".length).split("/");
  const parts = rest[0].startsWith("@") ? rest.slice(0, 2) : rest.slice(0, 1);
  return clean.slice(0, at + "/node_modules/".length) + parts.join("/");
}

function npmEntries(moduleIds) {
  const dirs = new Set();
  for (const id of moduleIds) {
    const dir = packageDirOf(id);
    if (dir) dirs.add(dir);
  }
  const out = [];
  for (const dir of [...dirs].sort()) {
    const meta = JSON.parse(readText(join(dir, "package.json")) ?? "{}");
    if (!meta.name) continue;
    const file = readdirSync(dir).find((f) => LICENCE_FILE.test(f));
    const repo = typeof meta.repository === "string" ? meta.repository : meta.repository?.url;
    const url = (meta.homepage || repo || `https://www.npmjs.com/package/${meta.name}`)
      .replace(/^git\+/, "")
      .replace(/\.git$/, "");
    out.push({
      license: typeof meta.license === "string" ? meta.license : "See the licence text",
      text: (file && readText(join(dir, file))) || "",
      package: { name: meta.name, version: meta.version ?? "", url },
    });
  }
  return out;
}

/** Groups entries that share a licence and its text. */
function group(entries, extra) {
  const groups = new Map();
  for (const e of entries) {
    const key = `${e.license}\u0000${e.text}`;
    if (!groups.has(key)) groups.set(key, { license: e.license, text: e.text, packages: [] });
    groups.get(key).packages.push(e.package);
  }
  return [...groups.values(), ...extra];
}

export function thirdPartyData(moduleIds) {
  return group([...npmEntries(moduleIds), ...debianEntries()], runtimeEntries());
}

export function thirdParty() {
  let serving = false;
  return {
    name: "tavix-third-party",
    configResolved(config) {
      serving = config.command === "serve";
    },
    resolveId(id) {
      return id === VIRTUAL ? THIRD_PARTY_ID : null;
    },
    load(id) {
      if (id !== THIRD_PARTY_ID) return null;
      // the bundled packages are known only once the bundle is rendered
      const body = serving ? JSON.stringify(JSON.stringify(thirdPartyData([]))) : JSON.stringify(PLACEHOLDER);
      return `export default JSON.parse(${body});`;
    },
    renderChunk(code, chunk, _options, meta) {
      if (!chunk.moduleIds.includes(THIRD_PARTY_ID)) return null;
      const ids = [];
      for (const c of Object.values(meta.chunks)) {
        for (const [id, m] of Object.entries(c.modules)) if (m.renderedLength > 0) ids.push(id);
      }
      const data = JSON.stringify(JSON.stringify(thirdPartyData(ids)));
      const next = code.replace(new RegExp(`(["'\`])${PLACEHOLDER}\\1`), () => data);
      if (next === code) this.error("the licence list's placeholder is missing from its chunk");
      return { code: next, map: null };
    },
  };
}
