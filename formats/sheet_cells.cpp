#include "formats/sheet_cells.hpp"

#include <charconv>
#include <unordered_map>

#include "core/deadline_thread.hpp"
#include "formats/text_codec.hpp"
#include "formats/xml.hpp"
#include "formats/zip.hpp"

namespace tavix_formats::sheet {

namespace {

constexpr uint64_t kPartCap = 268'435'456;

std::optional<std::string> read_part(const ZipArchive& zip, std::string_view name) {
  const ZipEntry* e = zip.find(name);
  if (!e) return std::nullopt;
  auto s = zip.stream(*e, kPartCap);
  if (!s) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (size_t n; (n = s->read(buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  if (s->failed()) return std::nullopt;
  return decode_utf8(bytes);
}

void append_ref(std::string& out, const xml::Event& e) {
  if (auto c = e.ref_char()) append_utf8(out, *c);
}

// "xl/" joined with a relationship target, with "." and ".." resolved.
std::string resolve_target(std::string_view target) {
  std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : "xl/" + std::string(target);
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string seg = joined.substr(start, slash - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// The text of <t> elements below the current <si> or <is>, phonetic runs left out.
// Stops after the End of `outer`.
void rich_text(xml::Parser& p, std::string_view outer, std::string& out) {
  int in_t = 0;
  for (;;) {
    const xml::Event& e = p.next();
    switch (e.kind) {
      case xml::Kind::Start:
        if (e.local_name() == "rPh") {
          if (!p.skip()) return;
        } else if (e.local_name() == "t") {
          ++in_t;
        }
        break;
      case xml::Kind::End:
        if (e.local_name() == "t" && in_t > 0) --in_t;
        if (e.local_name() == outer) return;
        break;
      case xml::Kind::Text:
      case xml::Kind::CData:
        if (in_t > 0) out += e.text;
        break;
      case xml::Kind::GeneralRef:
        if (in_t > 0) append_ref(out, e);
        break;
      case xml::Kind::Eof:
      case xml::Kind::Error:
        return;
      default:
        break;
    }
  }
}

std::optional<uint64_t> parse_index(std::string_view s) {
  uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::pair<uint32_t, uint32_t>> parse_cell_ref(std::string_view ref) {
  size_t i = 0;
  uint32_t col = 0;
  while (i < ref.size() && i < 4) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<uint32_t>(c - 'A' + 1);
    ++i;
  }
  if (i == 0 || i > 3) return std::nullopt;
  std::string_view digits = ref.substr(i);
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  uint32_t row = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    row = row * 10 + static_cast<uint32_t>(c - '0');
  }
  if (row == 0) return std::nullopt;
  return std::make_pair(row - 1, col - 1);
}

struct XlsxWorkbook::Impl {
  std::unique_ptr<ZipArchive> zip;
  std::vector<std::string> parts;  // each sheet's worksheet part
  std::vector<std::shared_ptr<const std::string>> shared;
};

XlsxWorkbook::~XlsxWorkbook() = default;

tavix_core::Result<std::unique_ptr<XlsxWorkbook>, OpenError> XlsxWorkbook::open(std::span<const uint8_t> bytes) {
  auto zip = ZipArchive::open(bytes);
  if (!zip) return tavix_core::fail(OpenError::Damaged);
  auto workbook = read_part(*zip, "xl/workbook.xml");
  if (!workbook) return tavix_core::fail(OpenError::Damaged);

  std::unordered_map<std::string, std::string> rels;
  std::string shared_part = "xl/sharedStrings.xml";
  if (auto text = read_part(*zip, "xl/_rels/workbook.xml.rels")) {
    xml::Parser p(*text);
    for (const xml::Event* e = &p.next(); e->kind != xml::Kind::Eof && e->kind != xml::Kind::Error; e = &p.next()) {
      if ((e->kind != xml::Kind::Start && e->kind != xml::Kind::Empty) || e->local_name() != "Relationship") continue;
      auto id = p.attribute("Id");
      auto target = p.attribute("Target");
      auto type = p.attribute("Type");
      auto mode = p.attribute("TargetMode");
      if (!id || !target || (mode && *mode == "External")) continue;
      std::string resolved = resolve_target(*target);
      if (type && type->ends_with("/sharedStrings")) shared_part = resolved;
      rels.emplace(*id, std::move(resolved));
    }
  }

  std::unique_ptr<XlsxWorkbook> wb(new XlsxWorkbook);
  wb->impl_ = std::make_unique<Impl>();
  {
    xml::Parser p(*workbook);
    bool any = false;
    for (const xml::Event* e = &p.next(); e->kind != xml::Kind::Eof && e->kind != xml::Kind::Error; e = &p.next()) {
      if (e->kind == xml::Kind::Start || e->kind == xml::Kind::Empty) {
        if (e->local_name() == "workbook") any = true;
        if (e->local_name() != "sheet") continue;
        auto name = p.attribute("name");
        if (!name) continue;
        std::string part;
        auto id = p.attribute("id");
        if (id) {
          auto it = rels.find(*id);
          if (it != rels.end()) part = it->second;
        }
        if (part.empty()) part = "xl/worksheets/sheet" + std::to_string(wb->names_.size() + 1) + ".xml";
        wb->names_.push_back(std::move(*name));
        wb->impl_->parts.push_back(std::move(part));
      }
    }
    if (!any) return tavix_core::fail(OpenError::Damaged);
  }

  if (auto text = read_part(*zip, shared_part)) {
    xml::Parser p(*text);
    auto empty = std::make_shared<const std::string>();
    for (const xml::Event* e = &p.next(); e->kind != xml::Kind::Eof && e->kind != xml::Kind::Error; e = &p.next()) {
      if (e->local_name() != "si") continue;
      if (tavix_core::stop_requested()) break;
      if (e->kind == xml::Kind::Empty) {
        wb->impl_->shared.push_back(empty);
      } else if (e->kind == xml::Kind::Start) {
        std::string s;
        rich_text(p, "si", s);
        wb->impl_->shared.push_back(std::make_shared<const std::string>(std::move(s)));
      }
    }
  }
  wb->impl_->zip = std::move(zip);
  return wb;
}

std::optional<Range> XlsxWorkbook::range(std::string_view sheet_name, size_t text_cap) const {
  size_t index = 0;
  while (index < names_.size() && names_[index] != sheet_name) ++index;
  if (index == names_.size()) return std::nullopt;
  const ZipEntry* entry = impl_->zip->find(impl_->parts[index]);
  if (!entry) return std::nullopt;
  auto stream = impl_->zip->stream(*entry, kPartCap);
  if (!stream) return std::nullopt;
  xml::Parser p(xml::ChunkSource([&](char* buf, size_t cap) {
    return stream->read(reinterpret_cast<uint8_t*>(buf), cap);
  }));

  Range range;
  uint32_t row = 0, next_col = 0;
  bool any_row = false;
  // The cell being read.
  bool in_cell = false, in_v = false;
  std::string type, v;
  std::optional<std::string> inline_text;
  uint32_t cell_row = 0, cell_col = 0;
  size_t text_bytes = 0;  // what the kept cells' texts add up to

  auto finish_cell = [&] {
    Value value;
    if (type == "s") {
      auto i = parse_index(trim_ascii(v));
      if (i && *i < impl_->shared.size()) {
        value.kind = Value::Kind::Text;
        value.shared = impl_->shared[*i];
      }
    } else if (type == "inlineStr") {
      if (inline_text) value = Value::of_text(std::move(*inline_text));
    } else if (type == "str") {
      value = Value::of_text(v);
    } else if (type == "b") {
      std::string_view b = trim_ascii(v);
      if (b == "1" || b == "true") value = Value::of_boolean(true);
      if (b == "0" || b == "false") value = Value::of_boolean(false);
    } else if (type == "e") {
      value = Value::of_error(v);
    } else if (type == "d") {
      if (!v.empty()) value = Value::of_iso_date(v);
    } else {
      std::string_view n = trim_ascii(v);
      if (!n.empty()) {
        double d = 0;
        auto r = std::from_chars(n.data(), n.data() + n.size(), d);
        value = (r.ec == std::errc() && r.ptr == n.data() + n.size()) ? Value::of_number(d) : Value::of_text(v);
      }
    }
    text_bytes += value.text_view().size();
    if (value.kind != Value::Kind::Empty) range.cells.push_back(Cell{cell_row, cell_col, std::move(value)});
    next_col = cell_col + 1;
  };

  auto start_cell = [&] {
    auto ref = p.attribute("r");
    auto pos = ref ? parse_cell_ref(*ref) : std::nullopt;
    cell_row = pos ? pos->first : row;
    cell_col = pos ? pos->second : next_col;
    type = p.attribute("t").value_or("");
    v.clear();
    inline_text.reset();
  };

  auto start_row = [&] {
    auto r = p.attribute("r");
    auto n = r ? parse_index(*r) : std::nullopt;
    row = (n && *n >= 1 && *n <= UINT32_MAX) ? static_cast<uint32_t>(*n - 1) : (any_row ? row + 1 : 0);
    any_row = true;
    next_col = 0;
  };

  for (size_t events = 0;; ++events) {
    if (text_bytes >= text_cap) break;
    if ((events & 0xFFF) == 0 && tavix_core::stop_requested()) break;
    const xml::Event& e = p.next();
    if (e.kind == xml::Kind::Eof || e.kind == xml::Kind::Error) break;
    std::string_view local = e.local_name();
    switch (e.kind) {
      case xml::Kind::Start:
        if (local == "row") {
          start_row();
        } else if (local == "c") {
          start_cell();
          in_cell = true;
        } else if (in_cell && local == "v") {
          in_v = true;
        } else if (in_cell && local == "is") {
          std::string s;
          rich_text(p, "is", s);
          inline_text = std::move(s);
        } else if (in_cell && local == "f") {
          if (!p.skip()) goto done;
        }
        break;
      case xml::Kind::Empty:
        if (local == "row") {
          start_row();
        } else if (local == "c") {
          start_cell();
          finish_cell();
        }
        break;
      case xml::Kind::End:
        if (local == "v") {
          in_v = false;
        } else if (local == "c" && in_cell) {
          in_cell = false;
          finish_cell();
        }
        break;
      case xml::Kind::Text:
      case xml::Kind::CData:
        if (in_v) v += e.text;
        break;
      case xml::Kind::GeneralRef:
        if (in_v) append_ref(v, e);
        break;
      default:
        break;
    }
  }
done:
  return range;
}

}  // namespace tavix_formats::sheet
