#pragma once
// One LibreOffice conversion of a file to HTML against the mean of ten Tavix
// renders of the same bytes, in one benchmark run: both times and their ratio
// become counters and a printed line.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/error.hpp"
#include "render/html.hpp"

namespace bench_render {

// The preview page of the bytes through one format reader: its size, 0 when
// the reader gives no document.
template <class Read>
size_t render_page(Read read, const std::vector<uint8_t>& bytes) {
  auto doc = read(bytes, tavix_render::Limits{});
  if (!doc) return 0;
  std::string page = tavix_render::html::html(*doc, {});
  benchmark::DoNotOptimize(page.data());
  return page.size();
}

// `name` is the file's name (its extension tells LibreOffice the format);
// `what` heads the printed line.
template <class Render>
void against_libreoffice(benchmark::State& state, const std::vector<uint8_t>& bytes, const std::string& name,
                         const char* what, Render render_once) {
  namespace fs = std::filesystem;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    fs::path dir = fs::temp_directory_path() / ("tavix-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path file = dir / name;
    {
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    auto t0 = clock::now();
    for (int i = 0; i < 10; ++i) render_once();
    double tavix_ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count() / 10;

    std::string cmd = "soffice --headless --norestore -env:UserInstallation=file://" + (dir / "profile").string() +
                      " --convert-to html --outdir " + dir.string() + " " + file.string() + " >/dev/null 2>&1";
    auto t1 = clock::now();
    int rc = std::system(cmd.c_str());
    double lo_ms = std::chrono::duration<double, std::milli>(clock::now() - t1).count();
    bool converted = rc == 0 && fs::exists(fs::path(file).replace_extension(".html"));
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!converted) {
      state.SkipWithError("LibreOffice could not convert the file");
      break;
    }
    state.counters["tavix_ms"] = tavix_ms;
    state.counters["libreoffice_ms"] = lo_ms;
    state.counters["ratio"] = lo_ms / tavix_ms;
    std::printf("%s: Tavix %.1f ms, LibreOffice %.1f ms, %.1fx faster\n", what, tavix_ms, lo_ms, lo_ms / tavix_ms);
  }
}

// The peak resident memory of a child that previews the bytes (render gives
// the page size), less that of a child that only exits: the input is built
// before either starts. `what` heads the printed line.
template <class Render>
void child_peak(benchmark::State& state, const std::vector<uint8_t>& bytes, const std::string& what,
                Render render) {
  auto peak_kb = [&](bool run) {
    pid_t pid = fork();
    if (pid == 0) _exit(!run || render(bytes) > 0 ? 0 : 1);
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? use.ru_maxrss : -1L;
  };
  for (auto _ : state) {
    const long base = peak_kb(false), full = peak_kb(true);
    const double peak = full < 0 ? -1.0 : static_cast<double>(full - base) / 1024;
    state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["preview_peak_MB"] = peak;
    std::printf("%s (%.1f MB file): preview peak %.1f MB\n", what.c_str(), static_cast<double>(bytes.size()) / 1e6,
                peak);
  }
}

}  // namespace bench_render
