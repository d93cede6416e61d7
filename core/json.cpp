/*
 * Parses JSON text into an ordered value by feeding the library's parser events to a builder, and
 * names values for reader messages. The builder keeps the chain of open containers on its own
 * stack, which lets it refuse repeated keys and deep nesting as soon as they appear. A callback
 * that returns false ends the parse, and the message left in the builder becomes the error.
 */
#include "core/json.hpp"

#include <vector>

namespace tavix_core {
namespace {

using J = nlohmann::ordered_json;

// Builds the value without recursion, checking keys as they come.
class StrictBuilder {
 public:
  explicit StrictBuilder(J& root) : root_(root) {}
  std::string error;

  bool null() { return put(J(nullptr)); }
  bool boolean(bool v) { return put(J(v)); }
  bool number_integer(J::number_integer_t v) { return put(J(v)); }
  bool number_unsigned(J::number_unsigned_t v) { return put(J(v)); }
  bool number_float(J::number_float_t v, const std::string&) { return put(J(v)); }
  bool string(std::string& v) { return put(J(std::move(v))); }
  bool binary(J::binary_t& v) { return put(J::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(J::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    // A key arrives only inside an open object, so the stack is not empty. The key is held in key_
    // until place() stores the value that follows it.
    J& obj = *stack_.back();
    if (obj.contains(k)) {
      error = "duplicate field `" + k + "`";
      return false;
    }
    key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // The first message wins, so a more exact one set by the builder is not overwritten.
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  // Returns the address of the stored value, not of the argument, because open() keeps it to fill
  // the container later.
  J* place(J v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    J& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    top[key_] = std::move(v);
    return &top[key_];
  }
  bool put(J v) {
    place(std::move(v));
    return true;
  }
  bool open(J v) {
    // With 256 containers open, the next one is refused; scalars at that depth are still accepted.
    if (stack_.size() >= 256) {
      error = "recursion limit exceeded";
      return false;
    }
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  J& root_;
  // The pointers stay valid because a parent gains no new element while one of its children is
  // open, so its storage does not move.
  std::vector<J*> stack_;
  std::string key_;
};

}  // namespace

Result<nlohmann::ordered_json, std::string> parse_json(std::string_view text) {
  J root;
  StrictBuilder b(root);
  bool ok = false;
  try {
    ok = J::sax_parse(text.begin(), text.end(), &b);
  } catch (const std::exception& e) {
    if (b.error.empty()) b.error = e.what();
  }
  // A value built halfway is dropped here; the caller gets either the whole document or a message.
  if (!ok) return fail(b.error.empty() ? std::string("invalid JSON") : b.error);
  return root;
}

std::string describe_json(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case J::value_t::null:
      return "null";
    case J::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case J::value_t::number_integer:
    case J::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case J::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case J::value_t::string:
      // dump_json replaces ill-formed UTF-8, where a plain dump() would throw.
      return "string " + dump_json(v);
    case J::value_t::array:
      return "sequence";
    case J::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace tavix_core
