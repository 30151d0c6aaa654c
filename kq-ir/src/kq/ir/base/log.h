#pragma once
// Logging facade: records with a level and a target ("kq_ir::ops", "kq_compiler") go to
// the sink the host installed; without a sink the core stays silent and formats nothing.
#include <functional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace kq::log {

enum class Level { Error, Warn, Info, Debug, Trace };

/// Receives one record. Called on the thread that logs; must not throw.
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

/// Installs `sink` (an empty function removes it). Thread-safe; a record being written
/// on another thread finishes on the sink it started with.
void set_sink(Sink sink);

/// True when a sink is installed.
bool enabled();

/// Hands the record to the sink, if any.
void write(Level level, std::string_view target, std::string_view message);

/// Formats and writes a record; formats only when a sink is installed.
template <typename... Args>
void writef(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (!enabled()) return;
  write(level, target, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace kq::log
