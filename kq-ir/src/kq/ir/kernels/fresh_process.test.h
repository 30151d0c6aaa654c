#pragma once
// Test-only helper: the kernel decisions are cached once per process, so settings are
// tested in a fresh copy of the test binary (a death test in the threadsafe style re-runs
// the test from its start in a new process).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kq/ir/base/setting_table.h"

namespace kq::test {

using EnvList = std::vector<std::pair<const char*, const char*>>;

/// Runs `body` (returning an error text, empty on success) in a fresh process whose
/// once-per-process KQ_ settings (those of the settings table) are exactly `env`; the test
/// fails with the text otherwise.
template <typename Body>
void expect_in_fresh_process(const EnvList& env, Body&& body) {
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(
      {
        for (const settings::Setting& s : settings::kSettings) {
          if (s.when == settings::When::OncePerProcess) unsetenv(std::string(s.name).c_str());
        }
        for (const auto& [name, value] : env) setenv(name, value, 1);
        const std::string errors = body();
        std::fprintf(stderr, "%s", errors.empty() ? "ok" : errors.c_str());
        std::fflush(stderr);
        std::_Exit(errors.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "ok");
}

}  // namespace kq::test
