#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <ios>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "filesystem/path.h"

namespace logging {

enum class Severity : std::int32_t { Debug = 0, Info = 1, Warning = 2, Error = 3, Fatal = 4 };

// The name table of Severity, built once on first use.
struct SeverityReflectionInfo {
  static const std::vector<Severity>& values();
  static const std::vector<const char*>& namesInternal();
};

// UTC "%F %T" with exactly six decimals, as the log line writes it.
std::string formatLogTime(std::chrono::sys_time<std::chrono::microseconds> time);

// "Debug" ... "Fatal"; "INVALID" for a value outside the table.
std::string_view severityName(Severity severity);

namespace detail {
// Texts and paths have sanitizing inserters of their own; a catch-all must
// never take them.
template <typename T>
concept PlainValue =
    !std::is_convertible_v<const T&, std::string_view> &&
    !std::is_base_of_v<zelvik::filesystem::path, T> && requires(std::ostream & os, const T& value) {
  os << value;
};
}  // namespace detail

// One log statement: "[" severity ": " UTC time ": " file "(" line ")] "
// followed by what is streamed in, emitted to the global log when the
// statement ends. Texts pass through the string sanitizer, paths through the
// path sanitizer first; other values are written as a standard stream does.
class LogStream {
 public:
  // A disabled stream: ignores every insertion and emits nothing.
  LogStream();
  // A live stream; the prefix is taken now.
  LogStream(Severity severity, std::string_view file, unsigned int line);
  // Takes over the other's whole statement (text, state, prefix, hidden
  // flag); the other is left disabled.
  LogStream(LogStream&& other) noexcept;
  LogStream& operator=(LogStream&& other) noexcept;
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;
  // Emits the line unless an insertion failed; never throws.
  ~LogStream();

  LogStream& operator<<(const char* text);
  LogStream& operator<<(const std::string& text);
  LogStream& operator<<(std::string_view text);
  LogStream& operator<<(const zelvik::filesystem::path& path);
  LogStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&));

  template <detail::PlainValue T>
  LogStream& operator<<(const T& value) {
    stream_ << value;
    return *this;
  }

  // Seals the message for the log's recipient: the line becomes the prefix
  // and a "[DATA]" body. Returns the stream so that it can stand first.
  LogStream& hide();

  // The whole text so far, prefix included.
  std::string str() const { return stream_.str(); }
  // Whether the statement will be emitted (no failed insertion, not disabled).
  bool good() const { return !stream_.fail(); }

 private:
  void writeText(const std::string& text);

  std::ostringstream stream_;
  std::string prefix_;
  bool hidden_ = false;
};

// A statement of the given severity from a source file and line, by default
// the caller's own: `log(Severity::Warning) << ...` is the one way code logs
// in its own name. Debug gives a disabled stream.
LogStream log(Severity severity, std::string_view file = __builtin_FILE(),
              unsigned int line = __builtin_LINE());

}  // namespace logging
