#include "formats/sheet_cells.hpp"

#include <charconv>
#include <unordered_map>

#include "formats/text_codec.hpp"
#include "formats/xml.hpp"
#include "formats/zip.hpp"
#include "core/deadline_thread.hpp"

namespace tavix_formats::sheet {

namespace {

constexpr uint64_t kPartCap = 268'435'456;

// Nothing when the part is missing or damaged; TooLarge when it unpacks past
// the cap, whatever it declares.
tavix_core::Result<std::optional<std::string>, OpenError> read_part(const ZipArchive& zip, std::string_view name) {
  const ZipEntry* e = zip.find(name);
  if (!e) return std::optional<std::string>{};
  auto bytes = zip.read_text(*e, kPartCap);
  if (!bytes) {
    if (bytes.error() == ZipError::TooLarge) return tavix_core::fail(OpenError::TooLarge);
    return std::optional<std::string>{};
  }
  std::string text = std::move(*bytes);
  if (!is_valid_utf8(as_bytes(text))) text = decode_utf8(as_bytes(text));
  return std::optional<std::string>(std::move(text));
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

// Where `text` reaches the cap of kCellTextCap characters (code points),
// cutting only before a lead byte; `chars` counts what came before it.
size_t capped_end(std::string_view text, size_t& chars) {
  size_t i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kCellTextCap) break;
    ++chars;
  }
  return i;
}

void append_capped(std::string& out, std::string_view text, size_t& chars) {
  out.append(text.substr(0, capped_end(text, chars)));
}

void append_ref_capped(std::string& out, const xml::Event& e, size_t& chars) {
  if (chars == kCellTextCap) return;
  if (auto c = e.ref_char()) {
    append_utf8(out, *c);
    ++chars;
  }
}

// Polled between events: a render past its deadline ends its walk.
class StopCheck {
 public:
  bool stop() { return ++events_ % 4096 == 0 && tavix_core::stop_requested(); }

 private:
  uint32_t events_ = 0;
};

// The text of <t> elements below the current <si> or <is>, phonetic runs left out.
// Stops after the End of `outer`, or early when the thread is told to stop.
void rich_text(xml::Parser& p, std::string_view outer, std::string& out, StopCheck& stop) {
  int in_t = 0;
  size_t chars = 0;
  for (;;) {
    const xml::Event& e = p.next();
    if (stop.stop()) return;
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
        if (in_t > 0) append_capped(out, e.text, chars);
        break;
      case xml::Kind::GeneralRef:
        if (in_t > 0) append_ref_capped(out, e, chars);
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

std::optional<CellRef> cell_ref(std::string_view ref) {
  size_t letters = 0;
  uint32_t col = 0;
  for (; letters < ref.size() && letters < 4; ++letters) {
    char c = ref[letters];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<uint32_t>(c - 'A' + 1);
  }
  if (letters == 0 || letters > 3) return std::nullopt;
  std::string_view digits = ref.substr(letters);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  auto row = parse_index(digits);
  if (!row || *row == 0 || *row > UINT32_MAX) return std::nullopt;
  return CellRef{col - 1, static_cast<uint32_t>(*row - 1)};
}

std::optional<RangeRef> range_ref(std::string_view ref) {
  const size_t colon = ref.find(':');
  auto first = cell_ref(ref.substr(0, colon));
  if (!first) return std::nullopt;
  if (colon == std::string_view::npos) return RangeRef{*first, *first};
  auto last = cell_ref(ref.substr(colon + 1));
  if (!last) return std::nullopt;
  return RangeRef{*first, *last};
}

namespace {

// A leading "+" allowed, as in the reference rows.
std::optional<uint64_t> parse_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  return parse_index(s);
}

}  // namespace

void walk_sheet(xml::Parser& p, SheetVisitor& visitor) {
  StopCheck stop;
  uint32_t row = 0, next_col = 0;
  bool any_row = false;
  bool in_cell = false, collecting = false;
  std::string value;
  size_t chars = 0;
  std::string kind;
  RawCell cell;

  auto open_cell = [&] {
    auto ref = p.attribute("r");
    auto at = ref ? cell_ref(*ref) : std::nullopt;
    cell.at = at ? *at : CellRef{next_col, row};
    kind = p.attribute("t").value_or("");
    auto style = p.attribute("s");
    auto s = style ? parse_unsigned(*style) : std::nullopt;
    cell.style = s && *s <= UINT32_MAX ? static_cast<uint32_t>(*s) : 0;
    value.clear();
    chars = 0;
    collecting = false;
    next_col = cell.at.col == UINT32_MAX ? UINT32_MAX : cell.at.col + 1;
  };
  auto finish_cell = [&] {
    in_cell = collecting = false;
    cell.kind = kind;
    cell.value = value;
    return visitor.cell(cell);
  };

  for (;;) {
    const xml::Event& e = p.next();
    if (e.kind == xml::Kind::Eof || e.kind == xml::Kind::Error || stop.stop()) return;
    const std::string_view local = e.local_name();
    switch (e.kind) {
      case xml::Kind::Start:
      case xml::Kind::Empty: {
        const bool empty = e.kind == xml::Kind::Empty;
        if (local == "row") {
          auto r = p.attribute("r");
          auto n = r ? parse_unsigned(*r) : std::nullopt;
          if (n && *n <= UINT32_MAX) row = *n == 0 ? 0 : static_cast<uint32_t>(*n - 1);
          else row = any_row && row < UINT32_MAX ? row + 1 : 0;
          any_row = true;
          next_col = 0;
          visitor.row(row);
        } else if (local == "c") {
          open_cell();
          in_cell = true;
          if (empty && !finish_cell()) return;
        } else if (in_cell && (local == "v" || local == "t")) {
          collecting = !empty;
        } else if (in_cell && (local == "f" || local == "rPh")) {
          if (!p.skip()) return;
        } else if (local == "dimension") {
          auto ref = p.attribute("ref");
          visitor.dimension(ref ? range_ref(*ref) : std::nullopt);
        } else if (local == "col") {
          visitor.column(p);
        } else if (local == "mergeCell") {
          auto ref = p.attribute("ref");
          visitor.merge(ref ? range_ref(*ref) : std::nullopt);
        }
        break;
      }
      case xml::Kind::End:
        if (local == "v" || local == "t") {
          collecting = false;
        } else if (local == "c" && in_cell) {
          if (!finish_cell()) return;
        }
        break;
      case xml::Kind::Text:
      case xml::Kind::CData:
        if (collecting) append_capped(value, e.text, chars);
        break;
      case xml::Kind::GeneralRef:
        if (collecting) append_ref_capped(value, e, chars);
        break;
      default:
        break;
    }
  }
}

void walk_shared_strings(xml::Parser& p, const std::function<bool(std::string&&)>& item) {
  StopCheck stop;
  for (;;) {
    const xml::Event& e = p.next();
    if (e.kind == xml::Kind::Eof || e.kind == xml::Kind::Error || stop.stop()) return;
    if (e.local_name() != "si") continue;
    if (e.kind == xml::Kind::Empty) {
      if (!item(std::string())) return;
    } else if (e.kind == xml::Kind::Start) {
      std::string s;
      rich_text(p, "si", s, stop);
      // An item cut short by broken XML keeps the text read before the break.
      if (!item(std::move(s)) || p.event().kind == xml::Kind::Error || tavix_core::stop_requested()) return;
    }
  }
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
  auto workbook_part = read_part(*zip, "xl/workbook.xml");
  if (!workbook_part) return tavix_core::fail(workbook_part.error());
  const auto& workbook = *workbook_part;
  if (!workbook) return tavix_core::fail(OpenError::Damaged);

  std::unordered_map<std::string, std::string> rels;
  std::string shared_part = "xl/sharedStrings.xml";
  auto rels_part = read_part(*zip, "xl/_rels/workbook.xml.rels");
  if (!rels_part) return tavix_core::fail(rels_part.error());
  if (const auto& text = *rels_part) {
    xml::Parser p(*text);
    StopCheck stop;
    for (const xml::Event* e = &p.next(); e->kind != xml::Kind::Eof && e->kind != xml::Kind::Error; e = &p.next()) {
      if (stop.stop()) return tavix_core::fail(OpenError::TooLarge);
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
    StopCheck stop;
    for (const xml::Event* e = &p.next(); e->kind != xml::Kind::Eof && e->kind != xml::Kind::Error; e = &p.next()) {
      if (stop.stop()) return tavix_core::fail(OpenError::TooLarge);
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

  auto shared_text = read_part(*zip, shared_part);
  if (!shared_text) return tavix_core::fail(shared_text.error());
  if (const auto& text = *shared_text) {
    xml::Parser p(*text);
    auto empty = std::make_shared<const std::string>();
    walk_shared_strings(p, [&](std::string&& s) {
      wb->impl_->shared.push_back(s.empty() ? empty : std::make_shared<const std::string>(std::move(s)));
      return true;
    });
  }
  wb->impl_->zip = std::move(zip);
  return wb;
}

std::optional<Range> XlsxWorkbook::range(std::string_view sheet_name, const std::function<bool(const Cell&)>& more) const {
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

  // Gives each cell its value by its kind.
  // Shared strings are held by reference: one long string used by many
  // cells is stored once. The walk ends when the caller has enough.
  struct Collect : SheetVisitor {
    const std::vector<std::shared_ptr<const std::string>>& shared;
    const std::function<bool(const Cell&)>& more;
    Range range;
    Collect(const std::vector<std::shared_ptr<const std::string>>& s, const std::function<bool(const Cell&)>& m)
        : shared(s), more(m) {}
    bool cell(const RawCell& c) override {
      Value value;
      const std::string_view v = c.value;
      if (c.kind == "s") {
        auto i = parse_unsigned(trim_ascii(v));
        if (i && *i < shared.size()) {
          value.kind = Value::Kind::Text;
          value.shared = shared[*i];
        }
      } else if (c.kind == "inlineStr") {
        if (!v.empty()) value = Value::of_text(std::string(v));
      } else if (c.kind == "str") {
        value = Value::of_text(std::string(v));
      } else if (c.kind == "b") {
        std::string_view b = trim_ascii(v);
        if (b == "1" || b == "true") value = Value::of_boolean(true);
        if (b == "0" || b == "false") value = Value::of_boolean(false);
      } else if (c.kind == "e") {
        value = Value::of_error(std::string(v));
      } else if (c.kind == "d") {
        if (!v.empty()) value = Value::of_iso_date(std::string(v));
      } else {
        std::string_view n = trim_ascii(v);
        if (!n.empty()) {
          double d = 0;
          auto r = std::from_chars(n.data(), n.data() + n.size(), d);
          value = (r.ec == std::errc() && r.ptr == n.data() + n.size()) ? Value::of_number(d)
                                                                        : Value::of_text(std::string(v));
        }
      }
      if (value.kind == Value::Kind::Empty) return true;
      range.cells.push_back(Cell{c.at.row, c.at.col, std::move(value)});
      return !more || more(range.cells.back());
    }
  } collect(impl_->shared, more);
  walk_sheet(p, collect);
  return std::move(collect.range);
}

std::string_view cell_text_prefix(std::string_view text) {
  size_t chars = 0;
  return text.substr(0, capped_end(text, chars));
}

}  // namespace tavix_formats::sheet
