#!/usr/bin/python3
"""Tavix against recoll on the generated mixed corpus, in one run:

1. the whole-library read of the folder: tavix_mixed_corpus index (the scan
   and the extraction driver into a fresh data folder) against recollindex
   with a fresh configuration folder, one after the other, each with the
   corpus in the page cache; wall and CPU time, and the peak memory of all
   processes (the sum over the process tree, sampled from /proc);
2. warm searches on both indexes: one word (common and rare), two words, a
   prefix, a phrase and one word in a folder, for 100 and 500 results, CPU
   and wall p50 / p95. Tavix through tavix_mixed_corpus search (the library's
   search as the app calls it, with snippets), recoll through its Python
   module in this long-lived process (the query, the slice of results read,
   an abstract made for each).

Debian's /usr/bin/python3: the recoll module comes from python3-recoll.

    TAVIX_MIXED_DIR=/tmp/mixed bench/search/against_recoll.py [build/bench]

Needs the corpus made by make_mixed_corpus.py in $TAVIX_MIXED_DIR/corpus;
writes $TAVIX_MIXED_DIR/{tavix-data,recoll-conf,results.json}.
TAVIX_MIXED_QUERIES (30) queries a case, TAVIX_MIXED_ROUNDS (2) timed runs of
each, TAVIX_MIXED_ABSTRACTS (5) queries a case that recoll also runs with its
abstracts. TAVIX_MIXED_REUSE=1 keeps both indexes of an earlier run and
times the searches only; TAVIX_MIXED_INDEX_ONLY=1 times the two reads and
no search. TAVIX_MIXED_BEFORE=<another tavix_mixed_corpus> reads the folder
with that build too, first, into tavix-data-before (an earlier commit's
figures in the same run). The corpus folder may be a symbolic link.
"""

import json
import os
import random
import resource
import shutil
import subprocess
import sys
import threading
import time

from recoll import recoll

PAGE = os.sysconf("SC_PAGE_SIZE")
# recoll's filters are "#!/usr/bin/env python3" scripts and need Debian's
# Python (python3-lxml); a python3 earlier on PATH (pyenv, a venv) would
# make them fail or start slowly.
CLEAN_ENV = dict(os.environ, PATH="/usr/sbin:/usr/bin:/sbin:/bin")


class TreeMemory(threading.Thread):
    """Samples the resident memory of a process and all its descendants."""

    def __init__(self, pid, every=0.05):
        super().__init__(daemon=True)
        self.pid, self.every = pid, every
        self.peak_rss = self.peak_pss = 0
        self.peak_procs = 0
        self.names = {}  # command -> its largest RSS seen
        self.stop = threading.Event()

    def tree(self):
        children = {}
        for d in os.listdir("/proc"):
            if not d.isdigit():
                continue
            try:
                with open(f"/proc/{d}/stat") as f:
                    s = f.read()
            except OSError:
                continue
            rest = s[s.rindex(")") + 2:].split()
            children.setdefault(int(rest[1]), []).append(int(d))
        out, todo = [], [self.pid]
        while todo:
            p = todo.pop()
            out.append(p)
            todo.extend(children.get(p, []))
        return out

    def sample(self):
        rss = pss = 0
        procs = self.tree()
        for p in procs:
            try:
                with open(f"/proc/{p}/statm") as f:
                    r = int(f.read().split()[1]) * PAGE
                with open(f"/proc/{p}/comm") as f:
                    name = f.read().strip()
                pss_kb = 0
                with open(f"/proc/{p}/smaps_rollup") as f:
                    for line in f:
                        if line.startswith("Pss:"):
                            pss_kb = int(line.split()[1])
                            break
            except (OSError, ValueError, IndexError):
                continue
            rss += r
            pss += pss_kb * 1024
            self.names[name] = max(self.names.get(name, 0), r)
        self.peak_rss = max(self.peak_rss, rss)
        self.peak_pss = max(self.peak_pss, pss)
        self.peak_procs = max(self.peak_procs, len(procs))

    def run(self):
        while not self.stop.is_set():
            self.sample()
            time.sleep(self.every)


def timed_run(argv, log):
    """Runs argv to its end: wall s, CPU s of it and its descendants, peaks, stdout."""
    t0 = time.monotonic()
    with open(log, "w") as err:
        p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=err, text=True, env=CLEAN_ENV)
        mem = TreeMemory(p.pid)
        mem.start()
        out = p.stdout.read()
        _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    mem.stop.set()
    mem.join()
    if status != 0:
        sys.exit(f"{argv[0]} failed ({status}), see {log}")
    top = sorted(mem.names.items(), key=lambda kv: -kv[1])[:6]
    # ru_maxrss is the largest single process of the tree; the sampled sums
    # are of all its processes at once.
    return dict(wall_s=wall, cpu_s=ru.ru_utime + ru.ru_stime, peak_rss_mb=mem.peak_rss / 1e6,
                peak_pss_mb=mem.peak_pss / 1e6, largest_process_maxrss_mb=ru.ru_maxrss / 1e3,
                peak_processes=mem.peak_procs, largest={k: round(v / 1e6, 1) for k, v in top}), out


def pct(xs, q):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(len(xs) * q))]


def make_queries(base, corpus, n):
    with open(os.path.join(base, "words.txt")) as f:
        words = f.read().split()
    with open(os.path.join(base, "phrases.txt")) as f:
        phrases = [line.strip() for line in f if line.strip()]
    folders = sorted({os.path.dirname(os.path.join(r, x)) for r, _, ns in os.walk(corpus) for x in ns})
    rng = random.Random(7)
    cases = {
        "one word, common": lambda: (rng.choice(words[5:300]), ""),
        "one word, rare": lambda: (rng.choice(words[3000:9000]), ""),
        "two words": lambda: (rng.choice(words[10:1000]) + " " + rng.choice(words[10:1000]), ""),
        "prefix": lambda: (rng.choice(words[10:2000])[:3] + "*", ""),
        "phrase": lambda: ('"' + rng.choice(phrases) + '"', ""),
        "one word in a folder": lambda: (rng.choice(words[5:300]), rng.choice(folders)),
    }
    out = []
    for name, make in cases.items():
        qs = [make() for _ in range(n)]
        for limit in (100, 500):
            out.extend((name, limit, text, sub) for text, sub in qs)
    return out


def recoll_text(text, subdir):
    # The same words in recoll's query language: words are ANDed, "*" is a
    # wildcard, quotes make a phrase, dir: keeps one folder.
    return f'{text} dir:"{subdir}"' if subdir else text


def recoll_searches(conf, queries, rounds, with_abstracts):
    """Timed runs of every query (the query and the slice of results read),
    and of the first with_abstracts queries of each case with an abstract
    made for every result read: recoll makes its abstracts from the stored
    text, seconds for a page of large documents."""
    db = recoll.connect(confdir=conf)
    q = db.query()

    def once(text, limit, abstracts):
        t0, c0 = time.perf_counter(), time.process_time()
        q.execute(text, stemming=1)
        docs = q.fetchmany(limit)
        if abstracts:
            for d in docs:
                q.makedocabstract(d)
        return (time.perf_counter() - t0) * 1e3, (time.process_time() - c0) * 1e3, len(docs)

    for _, limit, text, sub in queries:
        once(recoll_text(text, sub), limit, False)
    bare, full, seen = [], [], {}
    for _ in range(rounds):
        for name, limit, text, sub in queries:
            bare.append((name, limit) + once(recoll_text(text, sub), limit, False))
    for name, limit, text, sub in queries:
        seen[(name, limit)] = seen.get((name, limit), 0) + 1
        if seen[(name, limit)] <= with_abstracts:
            full.append((name, limit) + once(recoll_text(text, sub), limit, True))
    return full, bare


def recoll_status(conf):
    with open(os.path.join(conf, "idxstatus.txt")) as f:
        # "fn = " (no file under way) has nothing after its "=".
        return {k.strip(): v.strip() for k, _, v in (line.partition("=") for line in f) if _}


def agreement(tool, data, conf, queries, base):
    """The files each finds for the rare words and the phrases (every answer
    fits in 500): the same sets, or which files only one of them gives."""
    picked = [q for q in queries if q[1] == 500 and q[0] in ("one word, rare", "phrase")]
    qfile = os.path.join(base, "queries-agreement.tsv")
    with open(qfile, "w") as f:
        f.writelines(f"{n}\t{l}\t{t}\t{s}\n" for n, l, t, s in picked)
    res = subprocess.run([tool, "paths", data, qfile], capture_output=True, text=True, check=True)
    ours = {}
    for line in res.stdout.splitlines():
        text, path = line.split("\t", 1)
        ours.setdefault(text, set()).add(path)
    q = recoll.connect(confdir=conf).query()
    out = {}
    for name, _, text, _ in picked:
        q.execute(text, stemming=0)
        theirs = {d.url[len("file://"):] for d in q.fetchmany(500)}
        mine = ours.get(text, set())
        a = out.setdefault(name, dict(queries=0, same=0, same_as_prefix=0, tavix_only=[], recoll_only=[]))
        a["queries"] += 1
        a["same"] += mine == theirs
        if name == "one word, rare":
            # Tavix takes every word of two letters or more as a prefix.
            q.execute(text + "*", stemming=0)
            prefixed = {d.url[len("file://"):] for d in q.fetchmany(500)}
            a["same_as_prefix"] += mine == prefixed
            theirs = prefixed
        a["tavix_only"] += [(text, p) for p in sorted(mine - theirs)]
        a["recoll_only"] += [(text, p) for p in sorted(theirs - mine)]
    return out


def summary(runs):
    by = {}
    for name, limit, wall, cpu, hits in runs:
        by.setdefault((name, limit), []).append((wall, cpu, hits))
    out = {}
    for k, v in by.items():
        walls, cpus, hits = [x[0] for x in v], [x[1] for x in v], [x[2] for x in v]
        out[k] = dict(wall_p50=pct(walls, 0.5), wall_p95=pct(walls, 0.95), cpu_p50=pct(cpus, 0.5),
                      cpu_p95=pct(cpus, 0.95), cpu_max=max(cpus), hits_mean=sum(hits) / len(hits), runs=len(v))
    return out


def main():
    base = os.environ.get("TAVIX_MIXED_DIR")
    if not base:
        sys.exit("set TAVIX_MIXED_DIR to the folder make_mixed_corpus.py filled")
    base = os.path.abspath(base)
    corpus = os.path.realpath(os.path.join(base, "corpus"))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
    tool = os.path.join(build, "bench", "search", "tavix_mixed_corpus")
    n_queries = int(os.environ.get("TAVIX_MIXED_QUERIES", "30"))
    rounds = int(os.environ.get("TAVIX_MIXED_ROUNDS", "2"))
    for need in (tool, corpus, shutil.which("recollindex")):
        if not need or not os.path.exists(need):
            sys.exit(f"missing {need}")
    result = {"load_start": os.getloadavg()}
    files = [os.path.join(r, n) for r, _, ns in os.walk(corpus) for n in ns]
    result["corpus"] = dict(files=len(files), mb=sum(os.path.getsize(f) for f in files) / 1e6)
    print(f"corpus: {len(files)} files, {result['corpus']['mb']:.0f} MB; load {result['load_start']}", flush=True)

    # Both read the files from the page cache.
    t0 = time.monotonic()
    for f in files:
        with open(f, "rb") as h:
            while h.read(1 << 20):
                pass
    print(f"page cache filled in {time.monotonic() - t0:.1f} s", flush=True)

    data = os.path.join(base, "tavix-data")
    conf = os.path.join(base, "recoll-conf")
    if os.environ.get("TAVIX_MIXED_REUSE") == "1":
        search_only(result, base, corpus, tool, data, conf, n_queries, rounds)
        return
    before_tool = os.environ.get("TAVIX_MIXED_BEFORE")
    if before_tool:
        before_data = os.path.join(base, "tavix-data-before")
        shutil.rmtree(before_data, ignore_errors=True)
        before, out = timed_run([os.path.abspath(before_tool), "index", corpus, before_data],
                                os.path.join(base, "tavix-before-index.log"))
        before["report"] = json.loads(out)
        result["index_before"] = before
        print("tavix index, before:", json.dumps({k: v for k, v in before.items() if k != "report"}), flush=True)
        print("  ", json.dumps(before["report"]), flush=True)
    shutil.rmtree(data, ignore_errors=True)
    tavix, out = timed_run([tool, "index", corpus, data], os.path.join(base, "tavix-index.log"))
    tavix["report"] = json.loads(out)
    print("tavix index:", json.dumps({k: v for k, v in tavix.items() if k != "report"}), flush=True)
    print("  ", json.dumps(tavix["report"]), flush=True)

    shutil.rmtree(conf, ignore_errors=True)
    os.makedirs(conf)
    with open(os.path.join(conf, "recoll.conf"), "w") as f:
        # recollindex lowers its own priority to nice 19 by default; Tavix's
        # reader does not, and on a loaded machine that alone would make
        # recoll several times slower.
        f.write(f"topdirs = {corpus}\nloglevel = 2\nidxniceprio = 0\n")
    rec, _ = timed_run(["recollindex", "-c", conf, "-z"], os.path.join(base, "recoll-index.log"))
    missing = os.path.join(conf, "missing")
    rec["missing_helpers"] = open(missing).read().strip() if os.path.exists(missing) else ""
    status = recoll_status(conf)
    rec["documents"], rec["file_errors"] = int(status["dbtotdocs"]), int(status["fileerrors"])
    # Files a filter could not read, as recollindex logged them.
    with open(os.path.join(base, "recoll-index.log"), errors="replace") as f:
        rec["log_errors"] = sum(1 for line in f if ":1:" in line or ":2:" in line)
    rec["db_mb"] = sum(os.path.getsize(os.path.join(r, n)) for r, _, ns in os.walk(os.path.join(conf, "xapiandb"))
                       for n in ns) / 1e6
    print("recollindex:", json.dumps(rec), flush=True)
    result["index"] = dict(tavix=tavix, recoll=rec, ratio=rec["wall_s"] / tavix["wall_s"])
    print(f"recollindex / tavix wall: {result['index']['ratio']:.2f}", flush=True)
    if before_tool:
        print(f"recollindex / tavix before wall: {rec['wall_s'] / result['index_before']['wall_s']:.2f}", flush=True)
    if os.environ.get("TAVIX_MIXED_INDEX_ONLY") == "1":
        result["load_end"] = os.getloadavg()
        print(f"load at the end: {result['load_end']}", flush=True)
        with open(os.path.join(base, "results.json"), "w") as f:
            json.dump(result, f, indent=1)
        return

    search_only(result, base, corpus, tool, data, conf, n_queries, rounds)


def search_only(result, base, corpus, tool, data, conf, n_queries, rounds):
    queries = make_queries(base, corpus, n_queries)
    qfile = os.path.join(base, "queries.tsv")
    with open(qfile, "w") as f:
        f.writelines(f"{n}\t{l}\t{t}\t{s}\n" for n, l, t, s in queries)
    res = subprocess.run([tool, "search", data, qfile, str(rounds)], capture_output=True, text=True, check=True)
    with open(os.path.join(base, "tavix-search.tsv"), "w") as f:
        f.write(res.stdout)
    t_runs = []
    for line in res.stdout.splitlines():
        name, limit, text, wall, cpu, hits, _ = line.split("\t")
        t_runs.append((name, int(limit), float(wall), float(cpu), int(hits)))
    print("tavix searches done", flush=True)
    r_full, r_bare = recoll_searches(conf, queries, rounds, int(os.environ.get("TAVIX_MIXED_ABSTRACTS", "5")))
    ts, rs, rb = summary(t_runs), summary(r_full), summary(r_bare)
    result["agreement"] = agreement(tool, data, conf, queries, base)
    for name, a in result["agreement"].items():
        print(f"{name}: {a['same']} of {a['queries']} queries found the same files ({a['same_as_prefix']} as recoll's "
              f"word*); files only Tavix found: {len(a['tavix_only'])}, only recoll: {len(a['recoll_only'])}",
              flush=True)
    result["load_end"] = os.getloadavg()
    result["search"] = [dict(case=k[0], limit=k[1], tavix=ts[k], recoll_with_abstracts=rs.get(k),
                             recoll_without_abstracts=rb[k]) for k in ts]
    with open(os.path.join(base, "results.json"), "w") as f:
        json.dump(result, f, indent=1)

    print(f"\nsearch, ms (load {result['load_start'][0]:.1f} at start, {result['load_end'][0]:.1f} at end)")
    print("| case | results | Tavix CPU p50 / p95 | Tavix wall p50 / p95 | recoll CPU p50 / p95 | recoll wall p50 / p95 "
          "| recoll with abstracts, CPU p50 / max (queries) | mean hits Tavix / recoll |")
    print("|---|---|---|---|---|---|---|---|")
    for k in ts:
        a, b, c = ts[k], rb[k], rs.get(k)
        full = f"{c['cpu_p50']:.0f} / {c['cpu_max']:.0f} ({c['runs']})" if c else "-"
        print(f"| {k[0]} | {k[1]} | {a['cpu_p50']:.1f} / {a['cpu_p95']:.1f} | {a['wall_p50']:.1f} / "
              f"{a['wall_p95']:.1f} | {b['cpu_p50']:.1f} / {b['cpu_p95']:.1f} | {b['wall_p50']:.1f} / "
              f"{b['wall_p95']:.1f} | {full} | {a['hits_mean']:.0f} / {b['hits_mean']:.0f} |")


if __name__ == "__main__":
    main()
