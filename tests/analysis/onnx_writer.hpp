/*
 * Messages are built from the inside out: a nested message is stored with its length in front, so
 * it must be complete before its parent takes it. The helpers turn tensors, nodes and input or
 * output descriptions into Message objects, Graph collects them, and model() wraps them and
 * returns the file's bytes. Nodes are joined purely by tensor names, so an output name of one node
 * must be spelled the same as the input of the next. The functions at the end use these parts to
 * build one well-formed embedding model and three whose first output has another shape or type.
 */
#pragma once
// Writes small ONNX models (protobuf ModelProto) by hand, for tests and
// benchmarks that need a real model file without any model download.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavix_test::onnx {

// Protobuf wire format, just what ModelProto needs.
class Message {
 public:
  // Signed values are cast to uint64_t by the callers, so a negative number would take ten bytes.
  // Returning the object lets fields be chained in the order they are written.
  Message& varint(int field, uint64_t v) {
    key(field, 0);
    raw_varint(v);
    return *this;
  }
  // Strings, raw tensor data and nested messages share this form: key, length, then the bytes
  // unchanged. An empty value still writes its key and a zero length, so the field is present.
  Message& bytes(int field, std::string_view b) {
    key(field, 2);
    raw_varint(b.size());
    out_.append(b);
    return *this;
  }
  // Copies the bytes m holds now; fields added to m afterwards do not reach the parent.
  Message& message(int field, const Message& m) { return bytes(field, m.out_); }
  const std::string& str() const { return out_; }

 private:
  // The low three bits hold the wire type and the rest the field number: field 1 with wire type 2
  // gives 0x0A. From field 16 on the key needs two bytes, so field 20 with type 0 becomes A0 01.
  void key(int field, int wire) { raw_varint(static_cast<uint64_t>(field) << 3 | static_cast<uint64_t>(wire)); }
  // Writes seven bits at a time, lowest first, with the top bit set while more follow. For 300 the
  // first byte is 0xAC, then 300 >> 7 = 2 ends it. The cast to char drops the higher bits, and
  // zero still writes one byte.
  void raw_varint(uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<char>(v | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<char>(v));
  }
  std::string out_;
};

// These numbers are written into the model as they stand, also as the "to" value of Cast, so they
// must keep the values ONNX gives them.
enum ElemType : int { kFloat = 1, kInt64 = 7 };

// A dimension is a fixed size or a symbolic name.
using Dim = std::variant<int64_t, std::string>;

// With empty dims the shape is still written, as a message of length zero. That declares a scalar,
// which differs from leaving the shape out.
inline Message value_info(const std::string& name, ElemType type, const std::vector<Dim>& dims) {
  Message shape;
  for (const Dim& d : dims) {
    Message dim;
    if (const auto* v = std::get_if<int64_t>(&d)) {
      dim.varint(1, static_cast<uint64_t>(*v));
    } else {
      dim.bytes(2, std::get<std::string>(d));
    }
    shape.message(1, dim);
  }
  Message tensor_type;
  tensor_type.varint(1, type).message(2, shape);
  Message type_proto;
  type_proto.message(1, tensor_type);
  Message vi;
  vi.bytes(1, name).message(2, type_proto);
  return vi;
}

// The caller must pass as many values as the dims multiply to, since nothing here compares them:
// dims {2, 3} need 6 floats, stored as 24 raw bytes.
inline Message float_tensor(const std::string& name, const std::vector<int64_t>& dims, const std::vector<float>& data) {
  Message t;
  for (int64_t d : dims) t.varint(1, static_cast<uint64_t>(d));
  t.varint(2, kFloat);
  t.bytes(8, name);
  std::string raw(data.size() * 4, '\0');
  std::memcpy(raw.data(), data.data(), raw.size());  // little-endian hosts only
  t.bytes(9, raw);
  return t;
}

inline Message int64_tensor(const std::string& name, const std::vector<int64_t>& dims,
                            const std::vector<int64_t>& data) {
  Message t;
  for (int64_t d : dims) t.varint(1, static_cast<uint64_t>(d));
  t.varint(2, kInt64);
  t.bytes(8, name);
  std::string raw(data.size() * 8, '\0');
  // Copies the host's byte order, so the little-endian limit of float_tensor holds here too.
  std::memcpy(raw.data(), data.data(), raw.size());
  t.bytes(9, raw);
  return t;
}

struct Attribute {
  std::string name;
  int64_t i;
};

// Inputs are matched by position, so their order matters. At least one output is required, because
// front() of an empty vector is undefined. The node's own name is made from both parts, such as
// "Gather_emb", and is unique as long as output names are.
inline Message node(const std::string& op, const std::vector<std::string>& inputs,
                    const std::vector<std::string>& outputs, const std::vector<Attribute>& attrs = {}) {
  Message n;
  for (const auto& i : inputs) n.bytes(1, i);
  for (const auto& o : outputs) n.bytes(2, o);
  n.bytes(3, op + "_" + outputs.front());
  n.bytes(4, op);
  for (const Attribute& a : attrs) {
    Message m;
    m.bytes(1, a.name).varint(3, static_cast<uint64_t>(a.i)).varint(20, 2);  // type INT
    n.message(5, m);
  }
  return n;
}

// Nodes must be added so that each one comes after the nodes whose outputs it reads, as ONNX
// requires.
struct Graph {
  std::vector<Message> nodes, initializers, inputs, outputs;
};

// The default opset matters to the callers: from 13 on, Unsqueeze and ReduceSum take their axes as
// an input tensor, which is how the models below pass them. An older opset would reject those
// nodes.
inline std::string model(const Graph& g, int64_t opset = 13) {
  Message graph;
  for (const auto& n : g.nodes) graph.message(1, n);
  graph.bytes(2, "test");
  for (const auto& t : g.initializers) graph.message(5, t);
  for (const auto& i : g.inputs) graph.message(11, i);
  for (const auto& o : g.outputs) graph.message(12, o);
  Message op;
  op.bytes(1, "").varint(2, static_cast<uint64_t>(opset));
  Message m;
  m.varint(1, 7).bytes(2, "tavix-tests").message(7, graph).message(8, op);
  return m.str();
}

struct EmbeddingModel {
  size_t vocab = 0, hidden = 0;
  // Stored row by row: the vector for token id r starts at r * hidden.
  std::vector<float> rows;        // vocab x hidden
  bool token_type_ids = false;    // adds a third input whose rows are added
  std::vector<float> type_rows;   // 2 x hidden
  bool multiply_by_mask = true;   // zero the rows of padding
  int extra_layers = 0;           // MatMul + Tanh layers of hidden x hidden
};

// An embedding lookup with the inputs of a sentence model: input_ids and
// attention_mask (and token_type_ids), output [1, n, hidden] floats.
inline std::string embedding_model(const EmbeddingModel& cfg) {
  Graph g;
  const std::vector<Dim> seq{int64_t{1}, std::string("n")};
  g.inputs.push_back(value_info("input_ids", kInt64, seq));
  g.inputs.push_back(value_info("attention_mask", kInt64, seq));
  g.initializers.push_back(float_tensor("E", {int64_t(cfg.vocab), int64_t(cfg.hidden)}, cfg.rows));
  // Picks one row of E per id, turning ids of shape [1, n] into [1, n, hidden]. An id must be
  // below vocab.
  g.nodes.push_back(node("Gather", {"E", "input_ids"}, {"emb"}));
  // Names the tensor the next step reads. Each optional step updates it, so the steps can be left
  // out or stacked freely.
  std::string current = "emb";
  if (cfg.token_type_ids) {
    g.inputs.push_back(value_info("token_type_ids", kInt64, seq));
    g.initializers.push_back(float_tensor("T", {2, int64_t(cfg.hidden)}, cfg.type_rows));
    g.nodes.push_back(node("Gather", {"T", "token_type_ids"}, {"temb"}));
    g.nodes.push_back(node("Add", {current, "temb"}, {"with_types"}));
    current = "with_types";
  }
  for (int l = 0; l < cfg.extra_layers; ++l) {
    std::vector<float> w(cfg.hidden * cfg.hidden);
    // A fixed pattern, so each run builds the same model. The remainder is 0 to 16, which puts the
    // weights between -0.5 and about 0.44.
    for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>((i * 7919 + static_cast<size_t>(l)) % 17) / 17.0f - 0.5f;
    const std::string wn = "W" + std::to_string(l), mm = "mm" + std::to_string(l), th = "th" + std::to_string(l);
    g.initializers.push_back(float_tensor(wn, {int64_t(cfg.hidden), int64_t(cfg.hidden)}, w));
    // The square weight keeps the shape [1, n, hidden], so the layers can be repeated without
    // changing the output.
    g.nodes.push_back(node("MatMul", {current, wn}, {mm}));
    g.nodes.push_back(node("Tanh", {mm}, {th}));
    current = th;
  }
  if (cfg.multiply_by_mask) {
    // Axis 2 turns the [1, n] mask into [1, n, 1], which Mul then spreads over the hidden values
    // of each token.
    g.initializers.push_back(int64_tensor("axes", {1}, {2}));
    // Mul needs both sides of one type, and the mask arrives as 64-bit integers.
    g.nodes.push_back(node("Cast", {"attention_mask"}, {"maskf"}, {{"to", kFloat}}));
    g.nodes.push_back(node("Unsqueeze", {"maskf", "axes"}, {"mask3"}));
    g.nodes.push_back(node("Mul", {current, "mask3"}, {"last_hidden_state"}));
  } else {
    // Gives the result its output name when no masking step does so.
    g.nodes.push_back(node("Identity", {current}, {"last_hidden_state"}));
  }
  g.outputs.push_back(value_info("last_hidden_state", kFloat, {int64_t{1}, std::string("n"), int64_t(cfg.hidden)}));
  return model(g);
}

// Output 0 is a scalar: the number of attended tokens.
inline std::string scalar_output_model() {
  Graph g;
  const std::vector<Dim> seq{int64_t{1}, std::string("n")};
  g.inputs.push_back(value_info("input_ids", kInt64, seq));
  g.inputs.push_back(value_info("attention_mask", kInt64, seq));
  g.nodes.push_back(node("Cast", {"attention_mask"}, {"maskf"}, {{"to", kFloat}}));
  // Without axes the sum runs over all dimensions, and keepdims 0 drops them, which matches the
  // empty dims declared below. A mask of 1, 1, 0 gives 2.0. input_ids is declared as an input
  // although no node reads it.
  g.nodes.push_back(node("ReduceSum", {"maskf"}, {"total"}, {{"keepdims", 0}}));
  g.outputs.push_back(value_info("total", kFloat, {}));
  return model(g);
}

// Output 0 is [1, 1, hidden]: one row for the whole text, fewer values than
// the embedder needs for more than one token.
inline std::string summed_rows_model(size_t vocab, size_t hidden, const std::vector<float>& rows) {
  Graph g;
  const std::vector<Dim> seq{int64_t{1}, std::string("n")};
  g.inputs.push_back(value_info("input_ids", kInt64, seq));
  g.inputs.push_back(value_info("attention_mask", kInt64, seq));
  g.initializers.push_back(float_tensor("E", {int64_t(vocab), int64_t(hidden)}, rows));
  // Axis 1 is the token axis. With 3 tokens and 4 hidden values the output holds 4 floats, where
  // one row per token would need 12. The mask is not read, so padding rows are summed as well.
  g.initializers.push_back(int64_tensor("axes", {1}, {1}));
  g.nodes.push_back(node("Gather", {"E", "input_ids"}, {"emb"}));
  g.nodes.push_back(node("ReduceSum", {"emb", "axes"}, {"summed"}, {{"keepdims", 1}}));
  g.outputs.push_back(value_info("summed", kFloat, {int64_t{1}, int64_t{1}, int64_t(hidden)}));
  return model(g);
}

// Output 0 holds 64-bit integers (the ids themselves).
inline std::string integer_output_model() {
  Graph g;
  const std::vector<Dim> seq{int64_t{1}, std::string("n")};
  g.inputs.push_back(value_info("input_ids", kInt64, seq));
  g.inputs.push_back(value_info("attention_mask", kInt64, seq));
  // Passes the ids through unchanged, so the output keeps the [1, n] shape and the integer type.
  g.nodes.push_back(node("Identity", {"input_ids"}, {"ids_out"}));
  g.outputs.push_back(value_info("ids_out", kInt64, seq));
  return model(g);
}

}  // namespace tavix_test::onnx
