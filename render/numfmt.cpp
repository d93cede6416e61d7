#include "render/numfmt.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace tavix_render::numfmt {

namespace {

struct Item {
  bool lit = false;
  std::string text;  // a Lit's text, or the one character of a Ch
  bool elapsed = false;  // "[h]", "[mm]"...: text holds the letters
  bool is(char c) const { return !lit && text.size() == 1 && text[0] == c; }
  bool placeholder() const { return is('0') || is('#') || is('?'); }
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

size_t char_len(std::string_view s, size_t i) {
  auto c = static_cast<uint8_t>(s[i]);
  size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(n, s.size() - i);
}

std::vector<std::string_view> sections(std::string_view code) {
  std::vector<std::string_view> out;
  bool quote = false, bracket = false;
  size_t start = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (quote) {
      if (c == '"') quote = false;
    } else if (bracket) {
      if (c == ']') bracket = false;
    } else if (c == '"') {
      quote = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\') {
      ++i;
    } else if (c == ';') {
      out.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(code.substr(std::min(start, code.size())));
  return out;
}

std::vector<Item> items_of(std::string_view s) {
  std::vector<Item> items;
  size_t i = 0;
  auto next_char = [&](size_t at) { return std::string(s.substr(at, char_len(s, at))); };
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      size_t end = s.find('"', i + 1);
      if (end == std::string_view::npos) end = s.size();
      items.push_back({true, std::string(s.substr(i + 1, end - i - 1))});
      i = std::min(end + 1, s.size());
    } else if ((c == '\\' || c == '_' || c == '*') && i + 1 < s.size()) {
      std::string ch = next_char(i + 1);
      if (c == '\\') items.push_back({true, ch});
      else if (c == '_') items.push_back({true, " "});
      i += 1 + ch.size();
    } else if (c == '[') {
      size_t end = s.find(']', i + 1);
      if (end == std::string_view::npos) end = s.size();
      std::string_view content = s.substr(i + 1, end - i - 1);
      i = std::min(end + 1, s.size());
      if (content.empty()) continue;
      if (content[0] == '$') {
        std::string_view cur = content.substr(1);
        items.push_back({true, std::string(cur.substr(0, cur.find('-')))});
        continue;
      }
      std::string low;
      for (char x : content) low += lower(x);
      if (low == "h" || low == "hh" || low == "m" || low == "mm" || low == "s" || low == "ss")
        items.push_back({false, low, true});
    } else {
      std::string ch = next_char(i);
      items.push_back({false, ch});
      i += ch.size();
    }
  }
  return items;
}

void push_text(std::string& out, const std::vector<Item>& items, size_t from, size_t to) {
  for (size_t i = from; i < to && i < items.size(); ++i) out += items[i].text;
}

double round_half_away(double x) { return std::round(x); }

// Locale-independent: the GUI sets the user's locale, whose decimal comma
// must not reach sheet text.
std::string fixed(double x, int decimals) {
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return "0";
  return std::string(buf, res.ptr);
}

std::string strip_zeros(std::string s) {
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

double pow10(int k) { return std::pow(10.0, k); }

std::string number_path(const std::vector<Item>& it, size_t F, size_t L, double value, bool signed_first) {
  size_t P = 0;
  for (auto& x : it)
    if (x.is('%')) ++P;
  size_t K = 0;
  while (L + 1 + K < it.size() && it[L + 1 + K].is(',')) ++K;
  double x = std::fabs(value) * std::pow(100.0, static_cast<double>(P)) / std::pow(1000.0, static_cast<double>(K));
  const size_t suffix = L + 1 + K;
  const bool negative = signed_first && value < 0;

  size_t E = SIZE_MAX;
  for (size_t i = F + 1; i < L; ++i)
    if (it[i].is('E')) {
      E = i;
      break;
    }
  std::string out;
  // Percent signs can scale a large value past the doubles: as in the fixed
  // form below, the value is then written in General.
  if (!std::isfinite(x)) return general(value);
  if (E != SIZE_MAX) {
    size_t point = SIZE_MAX;
    for (size_t i = F; i < E; ++i)
      if (it[i].is('.')) {
        point = i;
        break;
      }
    int b = 0;
    if (point != SIZE_MAX)
      for (size_t i = point + 1; i < E; ++i)
        if (it[i].placeholder()) ++b;
    b = std::min(b, 30);
    int e = 0;
    for (size_t i = E + 1; i <= L; ++i)
      if (it[i].placeholder()) ++e;
    e = std::min(e, 30);
    bool plus = E + 1 < it.size() && it[E + 1].is('+');
    int k = 0;
    double m = 0;
    if (x != 0) {
      k = static_cast<int>(std::floor(std::log10(x)));
      m = k < -300 ? x * 1e300 * pow10(-k - 300) : x / pow10(k);
      if (m >= 10) {
        m /= 10;
        ++k;
      } else if (m < 1) {
        m *= 10;
        --k;
      }
    }
    m = round_half_away(m * pow10(b)) / pow10(b);
    if (m >= 10) {
      m /= 10;
      ++k;
    }
    if (negative && x != 0) out += '-';
    push_text(out, it, 0, F);
    out += fixed(m, b);
    out += 'E';
    if (k < 0) out += '-';
    else if (plus) out += '+';
    std::string digits = std::to_string(k < 0 ? -static_cast<long>(k) : k);
    if (digits.size() < static_cast<size_t>(e)) digits.insert(0, static_cast<size_t>(e) - digits.size(), '0');
    out += digits;
    push_text(out, it, suffix, it.size());
    return out;
  }

  size_t point = SIZE_MAX;
  for (size_t i = F; i <= L; ++i)
    if (it[i].is('.')) {
      point = i;
      break;
    }
  const size_t int_end = point == SIZE_MAX ? L + 1 : point;
  int c = 0;
  if (point != SIZE_MAX)
    for (size_t i = point + 1; i <= L; ++i)
      if (it[i].placeholder()) ++c;
  c = std::min(c, 30);
  if (x >= 1e17) return general(value);
  double r = round_half_away(x * pow10(c)) / pow10(c);
  std::string text = fixed(r, c);
  size_t dot = text.find('.');
  std::string int_digits = text.substr(0, dot);
  std::string frac_digits = dot == std::string::npos ? "" : text.substr(dot + 1);

  bool only_hash = true, grouping = false;
  size_t zeros = 0;
  for (size_t i = F; i < int_end; ++i) {
    if (it[i].is(',')) {
      grouping = true;
      continue;
    }
    if (!it[i].is('#')) only_hash = false;
    if (it[i].is('0')) ++zeros;
  }
  if (only_hash && int_digits == "0") int_digits.clear();

  std::string int_text;
  if (grouping) {
    std::string d = int_digits;
    if (d.size() < zeros) d.insert(0, zeros - d.size(), '0');
    for (size_t i = 0; i < d.size(); ++i) {
      if (i > 0 && (d.size() - i) % 3 == 0) int_text += ',';
      int_text += d[i];
    }
  } else {
    // Right to left: each placeholder takes the next digit from the right.
    std::vector<std::string> pieces;
    size_t left = int_digits.size();
    for (size_t i = int_end; i-- > F;) {
      const Item& item = it[i];
      if (item.is(',')) continue;
      if (item.lit) {
        pieces.push_back(item.text);
      } else if (item.placeholder()) {
        if (left > 0) pieces.push_back(std::string(1, int_digits[--left]));
        else if (item.is('0')) pieces.push_back("0");
        else if (item.is('?')) pieces.push_back(" ");
      } else {
        pieces.push_back(item.text);
      }
    }
    int_text = int_digits.substr(0, left);
    for (auto p = pieces.rbegin(); p != pieces.rend(); ++p) int_text += *p;
  }

  std::string frac_text;
  if (point != SIZE_MAX) {
    long t = -1;
    for (size_t i = 0; i < frac_digits.size(); ++i)
      if (frac_digits[i] != '0') t = static_cast<long>(i);
    long idx = 0;
    for (size_t i = point + 1; i <= L && idx < 30; ++i) {
      const Item& item = it[i];
      if (!item.placeholder()) continue;
      char d = static_cast<size_t>(idx) < frac_digits.size() ? frac_digits[static_cast<size_t>(idx)] : '0';
      if (item.is('0')) frac_text += d;
      else if (idx <= t) frac_text += d;
      else if (item.is('?')) frac_text += ' ';
      ++idx;
    }
  }
  if (negative && r != 0) out += '-';
  push_text(out, it, 0, F);
  out += int_text;
  if (frac_text.find_first_not_of(' ') != std::string::npos) {
    out += '.';
    out += frac_text;
  }
  push_text(out, it, suffix, it.size());
  return out;
}

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kDays = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

enum class Tok { Year, Month, Day, Hour, Second, SubSecond, AmPm, Lit };
struct DateTok {
  Tok kind;
  size_t count = 0;
  std::string text;
  bool elapsed = false;  // the whole span of the value in hours, minutes or seconds
};

Tok date_tok(char c) {
  return c == 'y' ? Tok::Year : c == 'm' ? Tok::Month : c == 'd' ? Tok::Day : c == 'h' ? Tok::Hour : Tok::Second;
}

std::string pad(int64_t v, size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string date_path(const std::vector<Item>& it, bool date1904, double value) {
  if (value < 0) return general(value);
  std::vector<DateTok> toks;
  for (size_t i = 0; i < it.size();) {
    const Item& item = it[i];
    char c = item.elapsed ? item.text[0] : item.lit || item.text.size() != 1 ? 0 : lower(item.text[0]);
    if (c == 'd' || c == 'h' || c == 'm' || c == 's' || c == 'y') {
      size_t n = 0;
      if (item.elapsed) {
        n = item.text.size();
        ++i;
      }
      while (!item.elapsed && i < it.size() && !it[i].lit && !it[i].elapsed && it[i].text.size() == 1 &&
             lower(it[i].text[0]) == c) {
        ++n;
        ++i;
      }
      Tok k = date_tok(c);
      toks.push_back({k, n, {}, item.elapsed});
      if (k == Tok::Second && i + 1 < it.size() && it[i].is('.') && it[i + 1].is('0')) {
        size_t z = 0;
        ++i;
        while (i < it.size() && it[i].is('0')) {
          ++z;
          ++i;
        }
        toks.push_back({Tok::SubSecond, std::min<size_t>(z, 9), {}});
      }
      continue;
    }
    if (c == 'a') {
      auto upper_at = [&](size_t k) -> std::string {
        if (i + k >= it.size()) return "";
        const Item& x = it[i + k];
        if (x.lit || x.text.size() != 1) return "?";
        char ch = x.text[0];
        return std::string(1, ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
      };
      std::string five, three;
      for (size_t k = 0; k < 5; ++k) five += upper_at(k);
      for (size_t k = 0; k < 3; ++k) three += upper_at(k);
      if (five == "AM/PM") {
        toks.push_back({Tok::AmPm, 5, {}});
        i += 5;
        continue;
      }
      if (three == "A/P") {
        toks.push_back({Tok::AmPm, 3, {}});
        i += 3;
        continue;
      }
    }
    toks.push_back({Tok::Lit, 0, item.text});
    ++i;
  }

  double days_f = std::floor(value);
  if (days_f > 1e9) return general(value);
  int64_t days = static_cast<int64_t>(days_f);
  double frac = value - days_f;
  size_t sub_n = 0;
  for (auto& t : toks)
    if (t.kind == Tok::SubSecond) sub_n = t.count;
  const int64_t scale = static_cast<int64_t>(pow10(static_cast<int>(sub_n)));
  int64_t total = static_cast<int64_t>(std::round(frac * 86400.0 * static_cast<double>(scale)));
  if (total >= 86400 * scale) {
    ++days;
    total -= 86400 * scale;
  }
  int64_t secs = total / scale;
  int64_t sub = total % scale;
  int64_t hour = secs / 3600, minute = (secs / 60) % 60, second = secs % 60;
  const int64_t span = days * 86400 + secs;  // elapsed seconds

  int64_t year;
  int month, mday;
  int64_t wd_days;  // days since 1970 whose weekday is shown
  if (date1904) {
    int64_t u = days_from_civil(1904, 1, 1) + days;
    civil_from_days(u, year, month, mday);
    wd_days = u;
  } else if (days == 0) {
    year = 1900, month = 1, mday = 0;
    wd_days = days_from_civil(1899, 12, 31);
  } else if (days == 60) {
    year = 1900, month = 2, mday = 29;
    wd_days = days_from_civil(1900, 2, 28);
  } else {
    int64_t u = days < 60 ? days_from_civil(1900, 1, 1) + days - 1 : days - 25569;
    civil_from_days(u, year, month, mday);
    wd_days = u;
  }
  int weekday = static_cast<int>(((wd_days + 4) % 7 + 7) % 7);

  bool ampm = false;
  for (auto& t : toks)
    if (t.kind == Tok::AmPm) ampm = true;

  std::string out;
  for (size_t i = 0; i < toks.size(); ++i) {
    const DateTok& t = toks[i];
    switch (t.kind) {
      case Tok::Year:
        out += t.count <= 2 ? pad(((year % 100) + 100) % 100, 2) : pad(year, 4);
        break;
      case Tok::Month: {
        bool minute_here = false;
        for (size_t j = i; j-- > 0;)
          if (toks[j].kind != Tok::Lit) {
            minute_here = toks[j].kind == Tok::Hour;
            break;
          }
        for (size_t j = i + 1; j < toks.size() && !minute_here; ++j)
          if (toks[j].kind != Tok::Lit) {
            minute_here = toks[j].kind == Tok::Second;
            break;
          }
        if (t.elapsed) {
          out += pad(span / 60, t.count);
        } else if (minute_here) {
          out += t.count == 1 ? std::to_string(minute) : pad(minute, 2);
        } else if (t.count == 1) {
          out += std::to_string(month);
        } else if (t.count == 2) {
          out += pad(month, 2);
        } else if (t.count == 3) {
          out += std::string(kMonths[static_cast<size_t>(month - 1)]).substr(0, 3);
        } else if (t.count == 4) {
          out += kMonths[static_cast<size_t>(month - 1)];
        } else {
          out += kMonths[static_cast<size_t>(month - 1)][0];
        }
        break;
      }
      case Tok::Day:
        if (t.count == 1) out += std::to_string(mday);
        else if (t.count == 2) out += pad(mday, 2);
        else if (t.count == 3) out += std::string(kDays[static_cast<size_t>(weekday)]).substr(0, 3);
        else out += kDays[static_cast<size_t>(weekday)];
        break;
      case Tok::Hour: {
        if (t.elapsed) {
          out += pad(span / 3600, t.count);
          break;
        }
        int64_t h = hour;
        if (ampm) {
          h %= 12;
          if (h == 0) h = 12;
        }
        out += t.count == 1 ? std::to_string(h) : pad(h, 2);
        break;
      }
      case Tok::Second:
        if (t.elapsed) out += pad(span, t.count);
        else out += t.count == 1 ? std::to_string(second) : pad(second, 2);
        break;
      case Tok::SubSecond:
        out += '.';
        out += pad(sub, t.count);
        break;
      case Tok::AmPm:
        out += secs < 43200 ? "AM" : "PM";
        break;
      case Tok::Lit:
        out += t.text;
        break;
    }
  }
  return out;
}

// A condition in brackets, such as [>=1000], that picks a section.
struct Cond {
  enum class Op : uint8_t { Lt, Le, Gt, Ge, Eq, Ne };
  Op op;
  double v;
  bool holds(double x) const {
    switch (op) {
      case Op::Lt: return x < v;
      case Op::Le: return x <= v;
      case Op::Gt: return x > v;
      case Op::Ge: return x >= v;
      case Op::Eq: return x == v;
      case Op::Ne: return x != v;
    }
    return false;
  }
};

std::optional<Cond> parse_cond(std::string_view s) {
  static constexpr std::pair<std::string_view, Cond::Op> kOps[] = {
      {"<=", Cond::Op::Le}, {">=", Cond::Op::Ge}, {"<>", Cond::Op::Ne},
      {"<", Cond::Op::Lt},  {">", Cond::Op::Gt},  {"=", Cond::Op::Eq}};
  for (auto [text, op] : kOps) {
    if (!s.starts_with(text)) continue;
    std::string_view num = s.substr(text.size());
    while (!num.empty() && num.front() == ' ') num.remove_prefix(1);
    while (!num.empty() && num.back() == ' ') num.remove_suffix(1);
    if (!num.empty() && num.front() == '+') num.remove_prefix(1);
    double v = 0;
    auto r = std::from_chars(num.data(), num.data() + num.size(), v);
    if (num.empty() || r.ec != std::errc() || r.ptr != num.data() + num.size() || !std::isfinite(v)) return std::nullopt;
    return Cond{op, v};
  }
  return std::nullopt;
}

// The first bracket of a section that holds a condition; quoted and escaped
// text is passed over as the section split does.
std::optional<Cond> condition_of(std::string_view section) {
  for (size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    if (c == '"') {
      size_t end = section.find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\') {
      ++i;
    } else if (c == '[') {
      size_t end = section.find(']', i + 1);
      if (end == std::string_view::npos) end = section.size();
      if (auto cond = parse_cond(section.substr(i + 1, end - i - 1))) return cond;
      i = end;
    }
  }
  return std::nullopt;
}

// The section that formats a value, and whether a negative value gets its
// minus sign there: not when every value that reaches the section is
// negative (the second section of "0;(0)", or one under [<0]).
struct Choice {
  size_t section = 0;
  bool minus = true;
};

// Whether some value of zero or more passes `reach`, which is built from the
// conditions: their truth only changes at their values, so trying each value,
// its neighbours, zero and the largest number tries every stretch.
template <class Reach>
bool reaches_non_negative(const Reach& reach, std::initializer_list<std::optional<Cond>> conds) {
  std::vector<double> tries = {0.0, std::numeric_limits<double>::max()};
  for (const auto& c : conds)
    if (c && c->v >= 0) {
      tries.push_back(c->v);
      tries.push_back(std::nextafter(c->v, std::numeric_limits<double>::infinity()));
      if (c->v > 0) tries.push_back(std::nextafter(c->v, 0.0));
    }
  return std::any_of(tries.begin(), tries.end(), reach);
}

// Nothing when no section takes the value (every condition fails).
std::optional<Choice> choose(const std::vector<std::string_view>& secs, double value) {
  const size_t n = secs.size();
  const std::optional<Cond> c1 = condition_of(secs[0]);
  const std::optional<Cond> c2 = n >= 2 ? condition_of(secs[1]) : std::nullopt;
  if (!c1 && !c2) {
    if (value < 0 && n >= 2) return Choice{1, false};
    if (value == 0 && n >= 3) return Choice{2, false};
    return Choice{0, true};
  }
  // The first two sections are tried in order, a first one without a
  // condition taking zero and above; what neither takes goes to the third
  // when both have conditions, else to the second.
  auto in1 = [&](double x) { return c1 ? c1->holds(x) : x >= 0; };
  auto in2 = [&](double x) { return !in1(x) && (!c2 || c2->holds(x)); };
  auto in3 = [&](double x) { return !in1(x) && !c2->holds(x); };
  auto pick = [&](size_t section, const auto& reach) {
    return Choice{section, value >= 0 || reaches_non_negative(reach, {c1, c2})};
  };
  if (in1(value)) return pick(0, in1);
  if (n < 2) return std::nullopt;
  if (in2(value)) return pick(1, in2);
  if (c2 && n >= 3) return pick(2, in3);
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string general(double x) {
  if (!std::isfinite(x)) return "#NUM!";
  double ax = std::fabs(x);
  if (x == std::floor(x) && ax < 1e15) return std::to_string(static_cast<long long>(x));
  if (ax >= 1e-9 && ax < 1e11) {
    char buf[128];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    std::string a = strip_zeros(std::string(buf, res.ptr));
    int p = std::min(14 - static_cast<int>(std::floor(std::log10(ax))), 10);
    std::string b = strip_zeros(fixed(x, p));
    return b.size() < a.size() ? b : a;
  }
  int k = static_cast<int>(std::floor(std::log10(ax)));
  double m = k < -300 ? ax * 1e300 * pow10(-k - 300) : ax / pow10(k);
  if (m >= 10) {
    m /= 10;
    ++k;
  } else if (m < 1) {
    m *= 10;
    --k;
  }
  m = std::round(m * 100000.0) / 100000.0;
  if (m >= 10) {
    m /= 10;
    ++k;
  }
  std::string out = x < 0 ? "-" : "";
  out += fixed(m, 5);
  out += k >= 0 ? "E+" : "E-";
  out += pad(k < 0 ? -k : k, 2);
  return out;
}

std::string format_number(std::string_view code, bool date1904, double value) {
  if (!std::isfinite(value)) return general(value);
  std::string_view t = trim(code);
  if (t.empty()) return general(value);
  if (t.size() == 7) {
    std::string low;
    for (char c : t) low += lower(c);
    if (low == "general") return general(value);
  }
  auto secs = sections(code);
  auto choice = choose(secs, value);
  if (!choice) return general(value);
  const size_t chosen = choice->section;
  const bool first = choice->minus;
  auto it = items_of(secs[chosen]);

  bool date = false;
  for (auto& x : it)
    if (x.elapsed) {
      date = true;
    } else if (!x.lit && x.text.size() == 1) {
      char c = lower(x.text[0]);
      if (c == 'd' || c == 'h' || c == 'm' || c == 's' || c == 'y') date = true;
    }
  if (date) return date_path(it, date1904, value);

  size_t F = SIZE_MAX, L = SIZE_MAX;
  for (size_t i = 0; i < it.size(); ++i)
    if (it[i].placeholder()) {
      if (F == SIZE_MAX) F = i;
      L = i;
    }
  bool fraction = false;
  if (F != SIZE_MAX)
    for (size_t i = F; i <= L; ++i)
      if (it[i].is('/')) fraction = true;
  if (F != SIZE_MAX && !fraction) return number_path(it, F, L, value, first);

  // Fallback.
  if (it.empty()) return general(value);
  bool has_lit = std::any_of(it.begin(), it.end(), [](const Item& x) { return x.lit; });
  if (has_lit && F == SIZE_MAX) {
    std::string out;
    push_text(out, it, 0, it.size());
    return out;
  }
  return general(value);
}

std::optional<std::string_view> builtin_format(uint16_t id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# ?" "?/?" "?";
    case 14: return "m/d/yyyy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yyyy h:mm";
    case 37: return "#,##0;(#,##0)";
    case 38: return "#,##0;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 41: return "#,##0;(#,##0);\"-\"";
    case 42: return "$#,##0;($#,##0);\"-\"";
    case 43: return "#,##0.00;(#,##0.00);\"-\"";
    case 44: return "$#,##0.00;($#,##0.00);\"-\"";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mm:ss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return std::nullopt;
  }
}

std::string page_number(uint32_t n, uint8_t style) {
  switch (style) {
    case 1:
    case 2: {
      static constexpr std::pair<uint32_t, const char*> kRoman[] = {
          {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
          {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
      std::string out;
      uint32_t left = n;
      for (auto [v, s] : kRoman)
        while (left >= v) {
          if (out.size() > 39) return style == 2 ? [&] {
              for (char& c : out) c = lower(c);
              return out;
            }() : out;
          out += s;
          left -= v;
        }
      if (style == 2)
        for (char& c : out) c = lower(c);
      return out;
    }
    case 3:
    case 4: {
      uint32_t b = n == 0 ? 0 : n - 1;
      char letter = static_cast<char>((style == 3 ? 'A' : 'a') + b % 26);
      return std::string(std::min<uint32_t>(b / 26, 9) + 1, letter);
    }
    case 5: {
      const char* suffix = "th";
      if (n % 100 < 11 || n % 100 > 13) {
        if (n % 10 == 1) suffix = "st";
        else if (n % 10 == 2) suffix = "nd";
        else if (n % 10 == 3) suffix = "rd";
      }
      return std::to_string(n) + suffix;
    }
    case 22:
      return n < 10 ? "0" + std::to_string(n) : std::to_string(n);
    default:
      return std::to_string(n);
  }
}

}  // namespace tavix_render::numfmt
