#include "parameter/configuration.h"

#include "common/checks.h"

namespace {
constexpr char const* kDefaultPath = "/usr/local/share/KAVEL/logic";
}  // namespace

Configuration::Configuration() : path_(kDefaultPath) {}

void Configuration::set_path(std::string const& path) {
  kvl::check_file_name(path);
  kvl::check_utf8(path, "Resource path");
  path_ = path;
}

std::string Configuration::get_path() const { return path_; }

std::shared_ptr<Configuration> configuration() {
  // A function-local static is initialised exactly once, even when two threads
  // ask for it first at the same time.
  static std::shared_ptr<Configuration> const shared = std::make_shared<Configuration>();
  return shared;
}
