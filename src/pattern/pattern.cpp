/*
 * Keeps a pattern in a shared body and moves it to and from JSON. Loading reads a file and hands
 * its text to the parser; stringify writes the same four members that the parser reads. Event
 * counts and variable numbers are not compared with the poset or the dimension here; that happens
 * when a PatternGraph is built from the pattern.
 */
#include "pattern/pattern.h"

#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/checks.h"
#include "common/json.h"
#include "common/text_file.h"
#include "graph/text.h"

namespace json = kvl::json;

Pattern::Pattern() = default;

Pattern::Pattern(Poset const& poset, std::vector<unsigned long> const& events, unsigned long label,
                 unsigned long dimension) {
  Pattern_& b = renew();
  b.poset_ = poset;
  b.events_ = events;
  b.label_ = label;
  b.dimension_ = dimension;
}

void Pattern::load(std::string const& filename) {
  std::optional<std::string> const text = kvl::read_text_file(filename, "Pattern file");
  if (!text) throw std::runtime_error("Problem loading pattern specification file " + filename);
  parse(*text);
}

void Pattern::parse(std::string const& text) {
  auto fresh = std::make_shared<Pattern_>();
  json::translate([&] {
    json::value const document = json::parse(text);
    // Poset has its own text parser, so its member is written back to JSON text and parsed again
    // there.
    fresh->poset_.parse(json::dump(json::member(document, "poset")));
    // A missing or null "events" gives no events; an object gives its values
    // in key order (byte-wise: "10" before "9").
    json::for_each_element(json::member(document, "events"), [&](json::value const& e) {
      fresh->events_.push_back(json::to_unsigned(e));
    });
    fresh->label_ = json::to_unsigned(json::member(document, "label"));
    fresh->dimension_ = json::to_unsigned(json::member(document, "dimension"));
  });
  // Reached after all four members have been read; an exception above discards the half-filled
  // body and leaves the current one in place.
  install(std::move(fresh));
}

std::string Pattern::stringify() const {
  using graph_text::append_number;
  Pattern_ const& b = body();
  std::string out = "{\"poset\":";
  out += b.poset_.stringify();
  out += ",\"events\":[";
  graph_text::append_joined(out, b.events_, ",", append_number);
  out += "],\"label\":";
  append_number(out, b.label_);
  out += ",\"dimension\":";
  append_number(out, b.dimension_);
  out += "}";
  return out;
}

Poset Pattern::poset() const { return body().poset_; }

unsigned long Pattern::event(unsigned long k) const {
  kvl::check_index(k, body().events_.size(), "Pattern: event");
  return body().events_[k];
}

unsigned long Pattern::label() const { return body().label_; }

unsigned long Pattern::dimension() const { return body().dimension_; }
