/*
 * Builds one log line per statement and hands it to the global log when the stream object is
 * destroyed. The constructor writes the prefix, the inserters add sanitized text or plain values,
 * and the destructor seals the body if hide was called. The fail state of the inner stream doubles
 * as the disabled flag: default-constructed and moved-from streams carry badbit, so insertions
 * have no effect and nothing is emitted.
 */
#include "logging/LogStream.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include <date/date.h>

#include "logging/Internal.h"
#include "logging/LogSystem.h"
#include "utils/PathSanitizer.h"
#include "utils/StringSanitizer.h"

#ifndef ZELVIK_LOG_RECIPIENT_PUBLIC_KEY
#error "ZELVIK_LOG_RECIPIENT_PUBLIC_KEY (64 hexadecimal digits) must be defined by the build"
#endif

namespace logging {
namespace {

std::string encrypt(std::string_view message) {
  // Never destroyed: a hidden line may still be logged while the process exits.
  static DataSealer* sealer = new DataSealer(recipientPublicKey());
  return sealer->seal(message);
}

}  // namespace

// Hand-formatted: date::format goes through a locale-aware stream and was
// close to half the cost of a log line.
std::string formatLogTime(std::chrono::sys_time<std::chrono::microseconds> time) {
  // Rounds down rather than toward zero, so the time of day is not negative before 1970 either:
  // one microsecond before the epoch gives the previous day and 23:59:59.999999.
  const auto day = std::chrono::floor<date::days>(time);
  const date::year_month_day ymd{day};
  const long long micros = (time - day).count();
  // 3723000004 microseconds into the day are 3723 seconds, printed as 01:02:03.000004.
  const long long seconds = micros / 1000000;
  char text[48];
  const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld.%06lld",
                              static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                              static_cast<unsigned>(ymd.day()), seconds / 3600, seconds / 60 % 60,
                              seconds % 60, micros % 1000000);
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

namespace {

// Reduces a source path to its last component, so the prefix does not show the build's
// directories; a path without components gives its root.
std::string fileName(std::string_view file) {
  const auto parsed = zelvik::filesystem::path::fromUnixyPath(std::string(file));
  return parsed.components.empty() ? parsed.root : parsed.components.back();
}

}  // namespace

const char* recipientPublicKey() { return ZELVIK_LOG_RECIPIENT_PUBLIC_KEY; }

const std::vector<Severity>& SeverityReflectionInfo::values() {
  // Never destroyed: lines may still be logged while the process exits.
  static const std::vector<Severity>& table = *new std::vector<Severity>{
      Severity::Debug, Severity::Info, Severity::Warning, Severity::Error, Severity::Fatal};
  return table;
}

// Matched with values() by index, so both tables must keep the same order.
const std::vector<const char*>& SeverityReflectionInfo::namesInternal() {
  static const std::vector<const char*>& table =
      *new std::vector<const char*>{"Debug", "Info", "Warning", "Error", "Fatal"};
  return table;
}

std::string_view severityName(Severity severity) {
  const auto& values = SeverityReflectionInfo::values();
  const auto& names = SeverityReflectionInfo::namesInternal();
  for (std::size_t i = 0; i < values.size() && i < names.size(); ++i) {
    if (values[i] != severity) continue;
    const std::string_view name = names[i];
    // Keeps the part before a space or equals sign. The names in the table have neither, so
    // find_first_of gives npos and the whole name is returned. The view stays valid because it
    // points into a string literal.
    return name.substr(0, name.find_first_of(" ="));
  }
  return "INVALID";
}

LogStream::LogStream() { stream_.setstate(std::ios_base::badbit); }

LogStream::LogStream(Severity severity, std::string_view file, unsigned int line) {
  const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  stream_ << '[' << severityName(severity) << ": " << formatLogTime(now) << ": " << fileName(file)
          << '(' << line << ")] ";
  // A copy of the prefix marks where the message starts, which the destructor needs to seal the
  // body alone.
  prefix_ = stream_.str();
}

LogStream::LogStream(LogStream&& other) noexcept
    : stream_(std::move(other.stream_)), prefix_(std::move(other.prefix_)), hidden_(other.hidden_) {
  // Disables the source; otherwise its destructor could emit a line as well.
  other.stream_ = std::ostringstream();
  other.stream_.setstate(std::ios_base::badbit);
  other.prefix_.clear();
  other.hidden_ = false;
}

LogStream& LogStream::operator=(LogStream&& other) noexcept {
  // Without this check a self-assignment would end with its own stream reset and disabled.
  if (this == &other) return *this;
  stream_ = std::move(other.stream_);
  prefix_ = std::move(other.prefix_);
  hidden_ = other.hidden_;
  other.stream_ = std::ostringstream();
  other.stream_.setstate(std::ios_base::badbit);
  other.prefix_.clear();
  other.hidden_ = false;
  return *this;
}

LogStream::~LogStream() {
  try {
    if (stream_.fail()) return;
    // isAlive is tested first, so that logSystem is not touched once the global handle has been
    // destroyed.
    if (!isAlive || !logSystem) return;
    std::string line = stream_.str();
    if (hidden_) {
      // With a 50-character prefix and a 62-character line, the last 12 characters are sealed and
      // the prefix stays readable. Taking the smaller length keeps substr from throwing on a line
      // shorter than the prefix.
      const std::size_t start = prefix_.size() < line.size() ? prefix_.size() : line.size();
      line = prefix_ + encrypt(std::string_view(line).substr(start));
    }
    logSystem->output(line);
  } catch (...) {
    // A log statement never ends the caller's statement with an exception.
  }
}

void LogStream::writeText(const std::string& text) {
  // A disabled stream costs no sanitizer pass.
  if (stream_.fail()) return;
  stream_ << util::StringSanitizer::tryFilter(text);
}

LogStream& LogStream::operator<<(const char* text) {
  // A null pointer adds nothing; building a std::string from it would be undefined behaviour.
  if (text != nullptr) writeText(std::string(text));
  return *this;
}

LogStream& LogStream::operator<<(const std::string& text) {
  writeText(text);
  return *this;
}

LogStream& LogStream::operator<<(std::string_view text) {
  writeText(std::string(text));
  return *this;
}

LogStream& LogStream::operator<<(const zelvik::filesystem::path& path) {
  if (stream_.fail()) return *this;
  // The filtered path still goes through writeText, so it passes the string sanitizer too.
  writeText(util::PathSanitizer::getInstance().filter(path));
  return *this;
}

LogStream& LogStream::operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
  // Manipulators such as std::hex stay in force for the numbers that follow in the same statement.
  stream_ << manipulator;
  return *this;
}

LogStream& LogStream::hide() {
  // Only sets a flag that the destructor reads, so text inserted before this call is sealed too,
  // while str() still returns it in plain form.
  hidden_ = true;
  return *this;
}

LogStream log(Severity severity, std::string_view file, unsigned int line) {
  // Returns before the clock is read or a prefix is formatted, which keeps Debug statements cheap.
  if (severity == Severity::Debug) return LogStream();
  return LogStream(severity, file, line);
}

}  // namespace logging
