// In-app reading throughput: the Release program, from a fresh data folder,
// adds a folder of small text files, scans it and reads every file; against
// the extraction driver's bench (BM_ExtractionDriver) over the same files in
// the same run, the two taking turns. See README.md.
//   node bench/read/read_bench.mjs [--binary PATH --driver PATH] [--counts 5000,20000] [--runs 2]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Run, inPage, until } from "../../tests/e2e/harness.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const COUNTS = opt("--counts", "5000,20000").split(",").map(Number);
const RUNS = Number(opt("--runs", "2"));
const LIBRARY = opt("--library", process.env.TAVIX_READ_LIBRARY ?? path.join(os.tmpdir(), "tavix-read-library"));
const OUT = opt("--out", path.join(ROOT, "build/bench-read.json"));
// One side only (app or driver), to profile it; no ratio then.
const ONLY = opt("--only");

// Both programs from one Release build with the benchmarks.
function binaries() {
  const given = { app: opt("--binary"), driver: opt("--driver") };
  if (given.app && given.driver) return { app: fs.realpathSync(given.app), driver: fs.realpathSync(given.driver) };
  const dir = path.join(ROOT, "build/bench");
  const launcher = ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"];
  execFileSync("cmake", ["-S", ROOT, "-B", dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DTAVIX_BENCH=ON",
    "-DTAVIX_TESTS=OFF", ...launcher], { stdio: "inherit" });
  execFileSync("cmake", ["--build", dir, "--target", "tavix", "tavix_search_bench"], { stdio: "inherit" });
  const cache = fs.readFileSync(path.join(dir, "CMakeCache.txt"), "utf8");
  if (!/^CMAKE_BUILD_TYPE:STRING=Release$/m.test(cache)) throw new Error(`${dir} is not a Release build`);
  return {
    app: fs.realpathSync(path.join(dir, "app/tavix")),
    driver: fs.realpathSync(path.join(dir, "bench/search/tavix_search_bench")),
  };
}

const loadavg = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).map(Number);

// The driver bench over <LIBRARY>/<count>/, which it writes on its first run.
function driverRun(driver, count) {
  const out = execFileSync(driver, [`--benchmark_filter=BM_ExtractionDriver/${count}/`, "--benchmark_format=json"], {
    env: { ...process.env, TAVIX_DRIVER_FILES: LIBRARY },
    encoding: "utf8",
    maxBuffer: 1 << 24,
  });
  const b = JSON.parse(out).benchmarks.find((x) => x.name.startsWith(`BM_ExtractionDriver/${count}/`));
  return { filesPerS: b.files_per_s, aloneFilesPerS: b.alone_files_per_s, storeCpuS: b.store_cpu_s };
}

// The program adds the folder; the page watches the activity status every
// 20 ms and keeps when the scan ended and when reading ended.
async function appRun(app, count) {
  const dir = path.join(LIBRARY, String(count));
  const run = new Run(`read_bench_${count}`, { binary: app, outDir: path.join(os.tmpdir(), "tavix-bench-read") });
  let out;
  await run.run(async (r) => {
    const s = await r.launch();
    await inPage(s, `(t, dir) => {
      const w = window.__readBench = { done: false };
      (async () => {
        const now = () => performance.now();
        const t0 = now();
        await t.invoke("add_folder", { path: dir, fetchCloud: false });
        let scanning = false, scanEnd = null, readStart = null, total = 0;
        for (;;) {
          const st = await t.invoke("activity_status");
          const at = now();
          scanning ||= st.scanning > 0;
          if (st.readTotal > 0) {
            readStart ??= at;
            total = Math.max(total, st.readTotal);
          }
          if (scanEnd === null && st.scanning === 0 && (scanning || st.readTotal > 0)) scanEnd = at;
          if (scanEnd !== null && readStart !== null && st.readTotal === 0) {
            Object.assign(w, { done: true, scanS: (scanEnd - t0) / 1e3, readS: (at - scanEnd) / 1e3,
              wholeS: (at - t0) / 1e3, total });
            return;
          }
          await new Promise((res) => setTimeout(res, 20));
        }
      })().catch((e) => Object.assign(w, { done: true, error: String(e) }));
    }`, [dir]);
    out = await until("reading to end", 900000,
      () => s.execute("return window.__readBench.done ? window.__readBench : null;"), 250);
    if (out.error) throw new Error(out.error);
    // Every file was read: the rates below are per file of the folder.
    if (out.total !== count) throw new Error(`${out.total} files to read, not ${count}`);
    r.note(`scan ${out.scanS.toFixed(2)} s, reading ${out.readS.toFixed(2)} s`);
  });
  return { ...out, filesPerS: count / out.readS, wholeFilesPerS: count / out.wholeS };
}

// ---- the run ----------------------------------------------------------------------

const bins = binaries();
const report = { binaries: bins, library: LIBRARY, load: [loadavg()], runs: [] };
for (let k = 0; k < RUNS; k++) {
  for (const count of COUNTS) {
    // The driver goes first in odd runs, and whenever it has yet to write the files.
    const fresh = !fs.existsSync(path.join(LIBRARY, `${count}.complete`));
    let order = k % 2 === 0 || fresh ? ["driver", "app"] : ["app", "driver"];
    if (ONLY && !fresh) order = [ONLY];
    const one = { run: k + 1, count };
    for (const which of order) {
      one[which] = which === "driver" ? driverRun(bins.driver, count) : await appRun(bins.app, count);
      one[`${which}Load`] = loadavg()[0];
    }
    report.runs.push(one);
    if (order.length === 1) {
      console.log(`${count} files, run ${k + 1}, ${ONLY} only: ${one[ONLY].filesPerS.toFixed(0)} files/s`);
      continue;
    }
    one.ratio = one.app.filesPerS / one.driver.filesPerS;
    console.log(`${count} files, run ${k + 1} (${order.join(" then ")}): ` +
      `in the program ${one.app.filesPerS.toFixed(0)} files/s (reading ${one.app.readS.toFixed(2)} s after a ` +
      `${one.app.scanS.toFixed(2)} s scan; ${one.app.wholeFilesPerS.toFixed(0)} files/s from adding the folder), ` +
      `driver bench ${one.driver.filesPerS.toFixed(0)} files/s (reader alone ${one.driver.aloneFilesPerS.toFixed(0)}), ` +
      `ratio ${one.ratio.toFixed(2)}; load ${one.driverLoad} / ${one.appLoad}`);
  }
}
report.load.push(loadavg());
fs.mkdirSync(path.dirname(OUT), { recursive: true });
fs.writeFileSync(OUT, JSON.stringify(report, null, 2));
