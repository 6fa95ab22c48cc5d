#include "automata/regex_compiler.h"

#include <stdexcept>
#include <utility>

using State = ConstructionGraph::State;
using Labels = ConstructionGraph::Labels;

namespace {

constexpr char blank = ConstructionGraph::blank;
constexpr std::size_t none = static_cast<std::size_t>(-1);

// One group (or the whole expression) being scanned.
struct Frame {
  std::size_t pos;
  std::size_t last;
  std::vector<Fragment> current;                // fragments of the current alternative
  std::vector<std::vector<Fragment>> finished;  // earlier alternatives
};

}  // namespace

ThompsonsConstruction::ThompsonsConstruction(std::string const& regex)
    : regex_(regex), closing_(regex.size(), none) {
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < regex.size(); ++i) {
    if (regex[i] == '(') {
      open.push_back(i);
    } else if (regex[i] == ')' && !open.empty()) {
      closing_[open.back()] = i;
      open.pop_back();
    }
  }
  result_ = build(0, regex.size());
}

void ThompsonsConstruction::fail() const {
  throw std::invalid_argument("ThompsonsConstruction constructor: invalid regex " + regex_);
}

Fragment ThompsonsConstruction::build(std::size_t first, std::size_t last) {
  if (last - first == 1) return literal(regex_[first]);
  // The groups being scanned, innermost last.  Finishing a group appends its
  // fragment to the current alternative of the enclosing one.
  std::vector<Frame> frames;
  frames.push_back(Frame{first, last, {}, {}});
  for (;;) {
    Frame& frame = frames.back();
    if (frame.pos == frame.last) {
      frame.finished.push_back(std::move(frame.current));
      bool any = false;
      Fragment done{};
      for (auto const& alternative : frame.finished) {
        if (alternative.empty()) continue;
        Fragment const joined = concatenate(alternative);
        done = any ? alternate(done, joined) : joined;
        any = true;
      }
      if (!any) fail();
      frames.pop_back();
      if (frames.empty()) return done;
      frames.back().current.push_back(done);
      continue;
    }
    char const c = regex_[frame.pos];
    switch (c) {
      case '(': {
        std::size_t const close = closing_[frame.pos];
        if (close == none || close >= frame.last) fail();
        std::size_t const inner = frame.pos + 1;
        frame.pos = close + 1;
        if (close - inner == 1)
          frame.current.push_back(literal(regex_[inner]));
        else
          frames.push_back(Frame{inner, close, {}, {}});  // invalidates `frame`
        break;
      }
      case '*':
      case '+':
      case '?':
        if (frame.current.empty()) fail();
        if (c == '*') star(frame.current.back());
        if (c == '+') plus(frame.current.back());
        if (c == '?') optional(frame.current.back());
        ++frame.pos;
        break;
      case '|':
        frame.finished.push_back(std::move(frame.current));
        frame.current.clear();
        ++frame.pos;
        break;
      default:
        frame.current.push_back(literal(c));
        ++frame.pos;
    }
  }
}

Fragment ThompsonsConstruction::literal(char c) {
  State const s = graph_.add_state();
  State const e = graph_.add_state();
  graph_.add_edge(s, e, c);
  return {s, e};
}

void ThompsonsConstruction::plus(Fragment& f) {
  if (f.start != f.end) graph_.add_edge(f.end, f.start, blank);
}

void ThompsonsConstruction::optional(Fragment& f) {
  if (f.start == f.end) return;
  bool const entered = graph_.in(f.start) > 0;
  bool const left = graph_.out(f.end) > 0;
  if (!entered && !left) {
    graph_.add_edge(f.start, f.end, blank);
    return;
  }
  // A new start S (S -> start) and/or a new end E (end -> E), then start -> end.
  State const start = entered ? graph_.add_state() : f.start;
  State const end = left ? graph_.add_state() : f.end;
  if (entered) graph_.add_edge(start, f.start, blank);
  if (left) graph_.add_edge(f.end, end, blank);
  graph_.add_edge(start, end, blank);
  f = {start, end};
}

void ThompsonsConstruction::star(Fragment& f) {
  if (f.start == f.end) return;
  if (graph_.in(f.start) == 0 && graph_.out(f.end) == 0) {
    State const merged = graph_.merge(f.end, f.start);
    f = {merged, merged};
    return;
  }
  graph_.add_edge(f.end, f.start, blank);
  optional(f);
}

Fragment ThompsonsConstruction::concatenate(std::vector<Fragment> const& fragments) {
  Fragment running = fragments.front();
  for (std::size_t i = 1; i < fragments.size(); ++i) {
    Fragment const next = fragments[i];
    State const e = running.end;
    State const s = next.start;
    if (graph_.out(e) == 0 || graph_.in(s) == 0 ||
        (closed_exit(e) && closed_entry(s) && graph_.same_loops(e, s))) {
      State const merged = graph_.merge(e, s);
      running = {running.start == e ? merged : running.start, next.end == s ? merged : next.end};
    } else {
      graph_.add_edge(e, s, blank);
      running.end = next.end;
    }
  }
  return running;
}

bool ThompsonsConstruction::closed_entry(State s) const { return graph_.in(s) == graph_.loops(s); }

bool ThompsonsConstruction::closed_exit(State s) const { return graph_.out(s) == graph_.loops(s); }

// A one-state alternative `single` whose state nothing else enters accepts
// exactly the words of its self-loop labels.  When `other` has the same
// self-loop on its start and none on its end (or the reverse), a blank edge
// from its start to its end adds exactly those words, provided nothing but
// the self-loops enters that start or leaves that end (otherwise the new edge
// would open paths through the rest of `other`).  Then `single` is dropped.
bool ThompsonsConstruction::absorb(Fragment other, State single) {
  auto& g = graph_;
  State const s = other.start, e = other.end;
  if (!(closed_entry(single) && closed_entry(s) && closed_exit(e) &&
        ((g.same_loops(single, s) && g.loops(e) == 0) ||
         (g.same_loops(single, e) && g.loops(s) == 0))))
    return false;
  g.add_edge(s, e, blank);
  g.remove_reachable(single);
  return true;
}

Fragment ThompsonsConstruction::alternate(Fragment running, Fragment next) {
  State const s = running.start, e = running.end;
  State const s2 = next.start, e2 = next.end;
  auto& g = graph_;
  if (s == e) {
    if (absorb(next, s)) return next;
    // Two one-state alternatives without self-loops, the second entered by
    // nothing: it accepts only the empty word, which the first accepts too.
    if (s2 == e2 && closed_entry(s2) && g.same_loops(s, s2) && g.loops(s) == 0) {
      g.add_edge(s, s, blank);
      g.remove_reachable(s2);
      return running;
    }
    return join_around(running, next);
  }
  if (s2 == e2) return absorb(running, s2) ? running : join_around(next, running);
  return join_general(running, next);
}

State ThompsonsConstruction::fork(State a, State b) {
  State const s = graph_.add_state();
  graph_.add_edge(s, a, blank);
  graph_.add_edge(s, b, blank);
  return s;
}

State ThompsonsConstruction::meet(State a, State b) {
  State const e = graph_.add_state();
  graph_.add_edge(a, e, blank);
  graph_.add_edge(b, e, blank);
  return e;
}

Fragment ThompsonsConstruction::join_around(Fragment inner, Fragment outer) {
  Fragment joined;
  if (graph_.in(outer.start) > 0) {
    joined.start = fork(inner.start, outer.start);
  } else {
    graph_.add_edge(outer.start, inner.start, blank);
    joined.start = outer.start;
  }
  if (graph_.out(outer.end) == 0) {
    graph_.add_edge(inner.end, outer.end, blank);
    joined.end = outer.end;
  } else {
    joined.end = meet(inner.end, outer.end);
  }
  return joined;
}

Fragment ThompsonsConstruction::join_general(Fragment running, Fragment next) {
  State const s = running.start, e = running.end;
  State const s2 = next.start, e2 = next.end;
  Fragment joined;
  joined.start = graph_.same_loops(s, s2) && closed_entry(s) && closed_entry(s2)
                     ? graph_.merge(s2, s)
                     : fork(s, s2);
  joined.end = graph_.same_loops(e, e2) && closed_exit(e) && closed_exit(e2) ? graph_.merge(e, e2)
                                                                             : meet(e, e2);
  return joined;
}

namespace {

bool lone_blank(Labels const& labels) {
  return labels.count() == 1 && labels.test(static_cast<unsigned char>(blank));
}

// Removes states that only forward the empty word: a state p (not the start
// or the end, no self-loop, entered and left, with one edge in, one edge out
// or two of each) whose entering edges are all lone blanks, or whose leaving
// edges are all lone blanks, is bypassed by edges from its predecessors.
void remove_forwarders(ConstructionGraph& g, Fragment f) {
  for (State p : g.reachable({f.start})) {
    if (p == f.start || p == f.end || g.loops(p) != 0) continue;
    std::size_t const in = g.in(p), out = g.out(p);
    if (in == 0 || out == 0 || !(in == 1 || out == 1 || (in == 2 && out == 2))) continue;
    auto const& node = g.node(p);
    bool blank_in = true, blank_out = true;
    for (State q : node.predecessors) blank_in = blank_in && lone_blank(g.labels(q, p));
    for (auto const& entry : node.successors) blank_out = blank_out && lone_blank(entry.second);
    if (!blank_in && !blank_out) continue;
    std::vector<State> const predecessors(node.predecessors.begin(), node.predecessors.end());
    std::vector<std::pair<State, Labels>> const successors(node.successors.begin(),
                                                           node.successors.end());
    for (State q : predecessors) {
      Labels const via = g.labels(q, p);
      for (auto const& [t, labels] : successors) g.add_edges(q, t, blank_in ? labels : via);
    }
    g.remove(p);
  }
}

// Turns the states reachable from the start into vertices with a blank loop each.
NFA convert(ConstructionGraph& g, Fragment f) {
  NFA nfa;
  std::vector<State> const states = g.reachable({f.start, f.end});
  for (State s : states) {
    unsigned long const v = nfa.add_vertex();
    g.node(s).vertex = static_cast<std::int64_t>(v);
    nfa.add_edge(v, v, blank);
  }
  auto vertex = [&g](State s) { return static_cast<unsigned long>(g.node(s).vertex); };
  for (State s : states)
    for (auto const& [t, labels] : g.node(s).successors)
      for (unsigned c = 0; c < labels.size(); ++c)
        if (labels.test(c)) nfa.add_edge(vertex(s), vertex(t), static_cast<char>(c));
  nfa.set_initial(vertex(f.start));
  nfa.set_final(vertex(f.end));
  return nfa;
}

}  // namespace

NFA CompileRegexToNFA(std::string const& regex) {
  ThompsonsConstruction construction(regex);
  remove_forwarders(construction.graph(), construction.result());
  return convert(construction.graph(), construction.result());
}
