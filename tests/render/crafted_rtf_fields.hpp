#pragma once
// RTF fields whose instruction or result is missing or nested, and objects
// shown by their result: the cases the preview and the text reader must both
// read alike. Each body goes between "x" and "y" in one paragraph.

#include <string>
#include <vector>

namespace rtf_fields_test {

inline const std::string kHead =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f1\\fcharset2 Symbol;}}\\pard ";

struct Case {
  const char* name;
  std::string body, text;
};

inline std::vector<Case> field_cases() {
  const std::string alpha = "{\\field{\\*\\fldinst SYMBOL 97 \\\\f \"Symbol\"}}";
  return {
      {"no result, then no instruction",
       " one " + alpha + " two {\\field{\\fldrslt hello}} three ", " one \u03B1 two hello three "},
      {"no result, the last field", alpha, "\u03B1"},
      {"an empty result", "{\\field{\\*\\fldinst SYMBOL 97 \\\\f \"Symbol\"}{\\fldrslt }}", "\u03B1"},
      {"a symbol, then a hyperlink",
       alpha + " {\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt link}}", "\u03B1 link"},
      {"a hyperlink with no result, then a result alone",
       "{\\field{\\*\\fldinst HYPERLINK \"u\"}}{\\field{\\fldrslt r}}", "r"},
      {"a symbol in a hyperlink's result",
       "{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt a" + alpha + "b}}", "a\u03B1b"},
      {"a hyperlink in a symbol's result",
       "{\\field{\\*\\fldinst SYMBOL 98 \\\\f \"Symbol\"}{\\fldrslt {\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt "
       "l}}}}",
       "\u03B2"},
      {"a field in an instruction stays in it",
       "{\\field{\\*\\fldinst IF " + alpha + " = 1 \"t\"}{\\fldrslt r}}", "r"},
      {"an instruction after a field in it",
       "{\\field{\\*\\fldinst {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}SYMBOL 98 \\\\f \"Symbol\"}}", "\u03B2"},
      {"a result with no field around it", "{\\fldrslt r}" + alpha, "r\u03B1"},
      {"an object's text result", "{\\object\\objemb{\\*\\objclass Equation.3}{\\*\\objdata 0105}{\\result r}}", "r"},
      {"an object without a result", "{\\object\\objemb{\\*\\objdata 0105}}", ""},
      {"an object in a skipped group", "{\\*\\shpinst{\\object{\\result r}}}", ""},
  };
}

// `n` fields with a symbol's instruction and no result, each followed by a
// field with a result and no instruction.
inline std::string many_fields(size_t n) {
  std::string s = kHead;
  s.reserve(s.size() + n * 80);
  for (size_t i = 0; i < n; ++i)
    s += "{\\field{\\*\\fldinst SYMBOL 97 \\\\f \"Symbol\"}}{\\field{\\fldrslt ab}} ";
  return s + "\\par}";
}

}  // namespace rtf_fields_test
