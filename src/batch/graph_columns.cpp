/*
 * Turns the JSON text of a Morse graph into per-set columns and derives texts and byte strings
 * from them. The constructor tries a strict hand-written reader first and falls back to an
 * event-driven JSON reader, then checks the poset and fills edges, colours, minimal flags and
 * counts. The shape key, digest key and labels are computed from those columns without changing
 * them. Separately, recorded pairs in a facts text are read by the same two-step scheme, fast
 * spelling first and full parser second, and packed into bytes.
 */
#include "batch/graph_columns.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>

#include "common/json.h"
#include "graph/annotation.h"
#include "graph/tie_broken_order.h"

namespace {

[[noreturn]] void malformed(std::string const& why) {
  throw std::invalid_argument("not a Morse graph text: " + why);
}

}  // namespace

namespace {

// Reads {"poset":[[unsigned,...],...],"annotations":[[string,...],...]} (in
// any order, nothing else at the top) as the parser meets it, without
// building a document; false on anything else.
class MorseGraphReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // References to the caller's vectors, filled as events arrive. After a failed parse they hold
  // whatever was read up to that point.
  std::vector<std::vector<unsigned long>>& poset;
  std::vector<std::vector<std::string>>& annotations;
  MorseGraphReader(std::vector<std::vector<unsigned long>>& p,
                   std::vector<std::vector<std::string>>& a)
      : poset(p), annotations(a) {}

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t value) override {
    // Rejecting negatives here keeps the cast from turning -1 into a huge child index.
    if (value < 0) return false;
    return number_unsigned(static_cast<number_unsigned_t>(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    // Depth counts open brackets: 1 is the top object, 2 the outer array of a field, 3 one Morse
    // set's list. Numbers are accepted only at depth 3 under poset, so {"poset":5} and
    // {"poset":[5]} both fail.
    if (depth_ != 3 || field_ != kPoset) return false;
    poset.back().push_back(static_cast<unsigned long>(value));
    return true;
  }
  bool number_float(number_float_t, string_t const&) override { return false; }
  bool string(string_t& value) override {
    if (depth_ != 3 || field_ != kAnnotations) return false;
    annotations.back().push_back(std::move(value));
    return true;
  }
  bool binary(binary_t&) override { return false; }
  // Only the outermost object passes. The increment happens on each call, but a false result ends
  // the parse, so the depth left behind is not used again.
  bool start_object(std::size_t) override { return depth_++ == 0; }
  bool key(string_t& name) override {
    if (depth_ != 1) return false;
    field_ = name == "poset" ? kPoset : name == "annotations" ? kAnnotations : kOther;
    // seen_ is a bit set of the fields met, so a repeated key fails instead of appending a second
    // list to the first.
    if (field_ == kOther || (seen_ & field_)) return false;
    seen_ |= field_;
    return true;
  }
  // Requires both fields: 1 | 2 = 3 must have been seen when the object closes.
  bool end_object() override { return --depth_ == 0 && seen_ == (kPoset | kAnnotations); }
  bool start_array(std::size_t) override {
    // An array at the top level raises the depth to 1 and fails the second test; a fourth level of
    // nesting fails it too.
    ++depth_;
    if (depth_ == 2) return field_ != kOther;
    if (depth_ != 3) return false;
    if (field_ == kPoset)
      poset.emplace_back();
    else
      annotations.emplace_back();
    return true;
  }
  bool end_array() override { return --depth_ >= 1; }
  // Returning false makes a syntax error come out as a false result of sax_parse, not as an
  // exception.
  bool parse_error(std::size_t, std::string const&, nlohmann::json::exception const&) override {
    return false;
  }

 private:
  enum : unsigned { kOther = 0, kPoset = 1, kAnnotations = 2 };
  int depth_ = 0;
  unsigned field_ = kOther, seen_ = 0;
};

}  // namespace

namespace {

// Reads the compact text as the library writes it, {"poset":[[1,2],[]],
// "annotations":[["FP { 0, 1 }"],...]}, with printable ASCII strings without
// escapes, by hand; false on anything else (which the JSON reader then reads).
class CompactReader {
 public:
  // Keeps a reference to the text, so the string must outlive the reader.
  explicit CompactReader(std::string const& text) : text_(text) {}

  // On failure both vectors keep the part already read; the caller must clear them before trying
  // another reader.
  bool read(std::vector<std::vector<unsigned long>>& poset,
            std::vector<std::vector<std::string>>& annotations) {
    auto child = [&] {
      unsigned long value = 0;
      if (!number(value)) return false;
      poset.back().push_back(value);
      return true;
    };
    auto children = [&] {
      poset.emplace_back();
      return list(child);
    };
    auto annotation = [&] { return string(annotations.back()); };
    auto strings = [&] {
      annotations.emplace_back();
      return list(annotation);
    };
    // The operands run left to right and each moves at_ forward, so their order is the order of
    // the text. White space, swapped fields or trailing characters make this false.
    return literal("{\"poset\":") && list(children) && literal(",\"annotations\":") &&
           list(strings) && literal("}") && at_ == text_.size();
  }

 private:
  // Consumes c when it comes next.
  bool next_is(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // [item, item, ...], each item read by item().
  template <class Item>
  bool list(Item const& item) {
    if (!next_is('[')) return false;
    if (next_is(']')) return true;
    // After a comma another item must follow, so [1,] fails, while [] was accepted above.
    do {
      if (!item()) return false;
    } while (next_is(','));
    return next_is(']');
  }
  bool literal(char const* word) {
    for (; *word != 0; ++word)
      if (!next_is(*word)) return false;
    return true;
  }
  bool number(unsigned long& value) {
    std::size_t const first = at_;
    value = 0;
    // Stops after 18 digits, which keeps the value below 10^18 and clear of 64-bit overflow. A
    // 19th digit sets more below and the number is refused here.
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9' && at_ - first < 18)
      value = 10 * value + static_cast<unsigned long>(text_[at_++] - '0');
    std::size_t const digits = at_ - first;
    bool const more = at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9';
    // Refuses leading zeros as JSON does: 0 passes, 07 does not.
    return digits != 0 && !more && (text_[first] != '0' || digits == 1);
  }
  bool string(std::vector<std::string>& strings) {
    if (!next_is('"')) return false;
    std::size_t const first = at_;
    for (; at_ < text_.size() && text_[at_] != '"'; ++at_) {
      char const c = text_[at_];
      // Bytes from 0x80 up fail whether char is signed (they are negative, below 0x20) or unsigned
      // (above 0x7E). Refusing the backslash means the bytes between the quotes are the value
      // itself.
      if (c < 0x20 || c > 0x7E || c == '\\') return false;
    }
    if (at_ == text_.size()) return false;
    strings.emplace_back(text_, first, at_ - first);
    ++at_;
    return true;
  }

  std::string const& text_;
  std::size_t at_ = 0;
};

}  // namespace

GraphColumns::GraphColumns(std::string const& text) {
  if (!CompactReader(text).read(poset_, annotations_)) {
    // The failed first attempt may have left partial lists, and the second reader appends.
    poset_.clear();
    annotations_.clear();
    MorseGraphReader reader(poset_, annotations_);
    if (!nlohmann::json::sax_parse(text, &reader)) malformed("not a Morse graph JSON text");
  }
  std::size_t const n = poset_.size();
  // Checked before the loops below, which index both columns with the same j.
  if (annotations_.size() != n) malformed("one annotation per Morse set");
  for (std::size_t j = 0; j < n; ++j)
    for (unsigned long c : poset_[j]) {
      // key() later uses these children as indices without a check of its own, so it relies on
      // this bound.
      if (c >= n) malformed("a child outside the Morse graph");
      edges_.emplace_back(j, c);
    }
  // Colours: the joined annotations, numbered in sorted order (byte order of
  // UTF-8 is the order of code points).
  std::vector<std::string> joined(n);
  // Annotations of one set are joined by line breaks to compare as one string. For joined texts
  // FP, FC, FP the palette is FC, FP and the colours are 1, 0, 1.
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < annotations_[j].size(); ++i) {
      if (i != 0) joined[j] += '\n';
      joined[j] += annotations_[j][i];
    }
  std::vector<std::string> palette = joined;
  std::sort(palette.begin(), palette.end());
  palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
  colours_.resize(n);
  for (std::size_t j = 0; j < n; ++j)
    colours_[j] = static_cast<unsigned long>(
        std::lower_bound(palette.begin(), palette.end(), joined[j]) - palette.begin());
  minimal_.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    // A set without children is minimal; only such sets enter the two counts below.
    minimal_[j] = poset_[j].empty();
    if (!minimal_[j]) continue;
    // The kind is the first annotation up to its first space, "FP" for "FP { 0, 1 }". Without a
    // space find gives npos and substr takes the whole string.
    std::string const kind =
        annotations_[j].empty() ? "" : annotations_[j][0].substr(0, annotations_[j][0].find(' '));
    if (kind == "FP")
      ++fixed_points_;
    else if (kind == "FC" || kind == "PC")
      ++cyclic_;
  }
}

namespace {

using SetPairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The pairs of a facts text as the sweeper writes it ({"sets":[[a,b],...],
// then anything), read by hand; false on any other spelling.
bool read_compact_pairs(std::string const& facts, SetPairs& pairs) {
  static std::string const kHead = "{\"sets\":[";
  if (facts.compare(0, kHead.size(), kHead) != 0) return false;
  std::size_t i = kHead.size();
  auto number = [&facts, &i](std::uint64_t& value) {
    std::size_t const first = i;
    value = 0;
    // Reads at most 11 digits and accepts at most 10, so the value cannot overflow 64 bits. It can
    // still exceed 32 bits, which stored_set_words checks.
    while (i < facts.size() && facts[i] >= '0' && facts[i] <= '9' && i - first < 11)
      value = 10 * value + static_cast<std::uint64_t>(facts[i++] - '0');
    return i != first && i - first < 11 && (facts[first] != '0' || i - first == 1);
  };
  // Consumes a character even when it does not match, which is harmless because each mismatch
  // abandons this reading.
  auto expect = [&facts, &i](char c) { return i < facts.size() && facts[i++] == c; };
  if (i < facts.size() && facts[i] == ']') return true;
  for (;;) {
    std::uint64_t low = 0, high = 0;
    if (!expect('[') || !number(low) || !expect(',') || !number(high) || !expect(']')) return false;
    pairs.emplace_back(low, high);
    if (i < facts.size() && facts[i] == ']') return true;
    if (!expect(',')) return false;
  }
}

SetPairs read_pairs(std::string const& facts) {
  SetPairs pairs;
  if (read_compact_pairs(facts, pairs)) return pairs;
  pairs.clear();
  // With exceptions turned off, a syntax error yields a discarded value, which is not an object
  // and so ends in the throw below.
  nlohmann::json const document = nlohmann::json::parse(facts, nullptr, false);
  if (!document.is_object() || !document.contains("sets") || !document["sets"].is_array())
    throw std::invalid_argument("facts without recorded sets");
  for (auto const& pair : document["sets"]) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number_unsigned() ||
        !pair[1].is_number_unsigned())
      throw std::invalid_argument("a recorded set is a pair of 32-bit words");
    pairs.emplace_back(pair[0].get<std::uint64_t>(), pair[1].get<std::uint64_t>());
  }
  return pairs;
}

}  // namespace

// Packs 9 bytes per Morse set: the two words of its pair, low byte first, then a flag byte.
// Minimal sets come first, then the others, each group in index order. A minimal set with pair (1,
// 258) gives 01 00 00 00 02 01 00 00 03; a set that is not minimal ends in 02.
std::string stored_set_words(std::string const& facts, std::vector<bool> const& minimal) {
  SetPairs const pairs = read_pairs(facts);
  if (pairs.size() != minimal.size())
    throw std::invalid_argument("facts record one pair per Morse set");
  constexpr unsigned kMinimal = 1, kKnown = 2;
  std::string bytes;
  bytes.reserve(9 * pairs.size());
  auto append = [&bytes](std::uint64_t word) {
    if (word > 0xFFFFFFFFU) throw std::invalid_argument("a recorded set is a pair of 32-bit words");
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>((word >> (8 * b)) & 0xFF);
  };
  for (bool attractors : {true, false})
    for (std::size_t k = 0; k < pairs.size(); ++k) {
      if (minimal[k] != attractors) continue;
      append(pairs[k].first);
      append(pairs[k].second);
      bytes += static_cast<char>(attractors ? kMinimal | kKnown : kKnown);
    }
  return bytes;
}

// Writes the size, the edges and the colours: two sets with edge 0 to 1 and colours 1, 0 give "2
// 0,1;1 0 ". Colours are ranks within one graph, so graphs with different annotation texts can
// share a key. Renumbering the sets or listing children in another order can change it.
std::string GraphColumns::shape_key() const {
  std::string key = std::to_string(poset_.size());
  for (auto const& [j, c] : edges_) {
    key += ' ';
    key += std::to_string(j);
    key += ',';
    key += std::to_string(c);
  }
  key += ';';
  for (unsigned long c : colours_) {
    key += std::to_string(c);
    key += ' ';
  }
  return key;
}

// Digest of the graph renumbered by old, where old[k] is the present index of the set that gets
// place k. The hash covers the exact bytes of the text built here, so any change in spacing, field
// order or sorting changes the keys.
std::string GraphColumns::key(std::vector<unsigned long> const& old) const {
  std::size_t const n = poset_.size();
  if (old.size() != n) throw std::invalid_argument("a canonical labelling places every Morse set");
  // The inverse of old, with n marking places not yet given. For old = 2, 0, 1 it becomes 1, 2, 0.
  // The marker also exposes an index that appears twice.
  std::vector<unsigned long> place(n, n);
  for (std::size_t k = 0; k < n; ++k) {
    if (old[k] >= n || place[old[k]] != n)
      throw std::invalid_argument("a canonical labelling is a permutation");
    place[old[k]] = k;
  }
  std::string text = "{\"poset\":[";
  std::vector<unsigned long> children;
  for (std::size_t v = 0; v < n; ++v) {
    if (v != 0) text += ',';
    children.clear();
    for (unsigned long c : poset_[old[v]]) children.push_back(place[c]);
    // Sorting after renumbering makes the text independent of the order in which the children were
    // listed.
    std::sort(children.begin(), children.end());
    text += '[';
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (i != 0) text += ',';
      text += std::to_string(children[i]);
    }
    text += ']';
  }
  text += "],\"annotations\":[";
  for (std::size_t v = 0; v < n; ++v) {
    if (v != 0) text += ',';
    auto const& strings = annotations_[old[v]];
    append_json_strings(text, strings.data(), strings.data() + strings.size());
  }
  text += "]}";
  std::string digest = sha256_hex(text);
  // Raises only the hex letters a to f to upper case; 32 is the ASCII distance between the cases.
  std::transform(digest.begin(), digest.end(), digest.begin(),
                 [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; });
  return digest;
}

// One entry per Morse set in the original numbering, its annotations joined by ", " into a single
// string. A set without annotations still gets an entry, from an empty label, so positions match
// the set indices.
std::string GraphColumns::labels() const {
  std::string text = "[";
  for (std::size_t j = 0; j < annotations_.size(); ++j) {
    if (j != 0) text += ", ";
    std::string label;
    for (std::size_t i = 0; i < annotations_[j].size(); ++i) {
      if (i != 0) label += ", ";
      label += annotations_[j][i];
    }
    append_json_literal(text, label);
  }
  text += ']';
  return text;
}
