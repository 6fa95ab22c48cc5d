// Configuration: the resource directory, and the process-wide instance that
// every reader of resources asks for the path at the moment it reads.
#pragma once

#include <memory>
#include <string>

class Configuration {
 public:
  // A separate object with the default resource directory.
  Configuration();

  void set_path(std::string const& path);
  std::string get_path() const;

 private:
  std::string path_;
};

// The process-wide instance, created with the default path on first use.
std::shared_ptr<Configuration> configuration();
