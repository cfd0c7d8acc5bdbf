// A temporary folder that is the current folder while a test runs; removed with what it holds.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace ov::zip::testing {

class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/ovzipXXXXXX";
    m_dir = mkdtemp(tmpl);
    m_old = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
  }
  ~Scratch() {
    std::filesystem::current_path(m_old);
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& dir() const { return m_dir; }

 private:
  std::filesystem::path m_dir, m_old;
};

}  // namespace ov::zip::testing
