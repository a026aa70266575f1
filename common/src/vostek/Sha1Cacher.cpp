/*
 * Keeps SHA-1 texts in a map guarded by one mutex and, in the persistent form, carries them
 * between runs in a text file. The constructor fills the map through load, getHash and putHash
 * pair each text with the modification time from readTime, and the destructor writes the map out
 * through saveNow. An entry counts only while its stored time equals the file's present one.
 * parseLine and representable describe the same line format from the reading and the writing side,
 * so a change to one needs the other.
 */
#include "vostek/Sha1Cacher.h"

#include <cstdint>
#include <locale>
#include <sstream>

#include "filesystem/savefile.h"
#include "logging/LogStream.h"
#include "utils/SHA1.h"
#include "sentry/SentryAPI.h"

using zelvik::filesystem::file_time;
using zelvik::filesystem::path;

namespace {

const std::string SEPARATOR = " /#// ";

// One cache-file line: path, separator, SHA-1 word, one blank, then a signed
// decimal count of microseconds that ends the line exactly.
bool parseLine(const std::string& line, path& key, std::string& sha1, file_time& time) {
  // The first separator splits the line, so a path containing one would be cut short;
  // representable rejects such paths.
  const std::size_t at = line.find(SEPARATOR);
  if (at == std::string::npos) return false;
  std::istringstream rest(line.substr(at + SEPARATOR.size()));
  // Numbers are never grouped or localised, whatever the process locale.
  rest.imbue(std::locale::classic());
  std::int64_t micros = 0;
  // Reading the number must run into the end of the line: "abc 12" passes, while "abc 12x", a
  // trailing blank or a number too large for 64 bits fails. On failure sha1 may already be
  // overwritten, but key and time are untouched.
  if (!(rest >> sha1 >> micros) || !rest.eof()) return false;
  key = path::fromAbstractPath(line.substr(0, at));
  time = file_time(std::chrono::microseconds(micros));
  return true;
}

// Whether an entry's line reads back as the same entry; one that does not
// would make the whole file unreadable, so it is not written (the file is
// simply hashed again next time).
bool representable(const std::string& pathText, const std::string& sha1) {
  if (pathText.find('\n') != std::string::npos || pathText.find(SEPARATOR) != std::string::npos)
    return false;
  // With no word here, reading would take the time for the SHA-1 and then find no number.
  if (sha1.empty()) return false;
  // These are the blanks at which the classic locale ends a word, so one inside the text would
  // split it when read back.
  for (const char c : sha1)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') return false;
  return true;
}

}  // namespace

namespace {

// Load failures are recorded as breadcrumbs of category "file", each carrying
// its log line: `loadFailure() << logging::log(logging::Severity::Error) << ...`.
sentry::SentryBreadCrumb loadFailure(const char* file = __builtin_FILE(),
                                     unsigned int line = __builtin_LINE()) {
  // The builtins are default arguments and so take the caller's file and line, not those of this
  // helper.
  return sentry::logBreadCrumb(sentry::details::Severity::Error, file, line,
                               sentry::details::Category::File, "default");
}

}  // namespace

Sha1Cacher::Sha1Cacher(const zelvik::filesystem::base_filesystem& fs)
    : persistent(false), filesystem(fs) {}

Sha1Cacher::Sha1Cacher(const zelvik::filesystem::base_filesystem& fs, const path& cacheFile)
    : persistent(true), filesystem(fs), cacheFile(cacheFile) {
  // Runs after all members are initialised, and without the lock, since no other thread can know
  // the object yet.
  load();
}

Sha1Cacher::~Sha1Cacher() { saveNow(); }

void Sha1Cacher::load() {
  std::error_code error;
  const std::int64_t size = filesystem.file_size(cacheFile, error);
  // A missing file is normal on a first start, so this ends without a breadcrumb. Ruling out a
  // negative size also keeps the later cast to unsigned from becoming huge.
  if (error || size < 0) return;
  zelvik::filesystem::file_handle handle = filesystem.open_file(cacheFile, "r", error);
  if (error || !handle) return;

  const auto closeFile = [&] {
    std::error_code closeError;
    if (!filesystem.close_file(handle, closeError))
      loadFailure() << logging::log(logging::Severity::Error) << "Error while closing file "
                    << cacheFile << ": " << closeError.message();
  };

  std::string text;
  if (!filesystem.read_file(handle, text, static_cast<unsigned long>(size), error)) {
    loadFailure() << logging::log(logging::Severity::Error) << "Error while reading file "
                  << cacheFile << ": " << error.message();
    closeFile();
    // Comes after the read and close breadcrumbs, so both are already on the trail when this event
    // is sent.
    sentry::logMessage(sentry::details::Severity::Error, __FILE__, __LINE__)
        << "Failed to read sha1 cache file";
    return;
  }

  std::istringstream lines(text);
  std::string line;
  path key;
  std::string sha1;
  file_time time;
  while (std::getline(lines, line)) {
    if (!parseLine(line, key, sha1, time)) {
      // Drops the entries taken from earlier lines too, which keeps loading all or nothing. An
      // empty line also ends up here.
      cache.clear();
      closeFile();
      loadFailure() << logging::log(logging::Severity::Error)
                    << "Error reading cached SHA-1: " << line;
      return;
    }
    cache[key] = {sha1, time};
  }
  std::error_code closeError;
  // The entries are already in the map, so a failed close is not reported here.
  filesystem.close_file(handle, closeError);
}

void Sha1Cacher::saveNow() {
  if (!persistent) return;
  // Held until the file is committed, so the map cannot change while it is written; getHash and
  // putHash wait meanwhile.
  std::lock_guard<std::mutex> lock(mutex);
  std::string text;
  for (const auto& [key, entry] : cache) {
    const std::string pathText = key.toAbstractPath();
    if (!representable(pathText, entry.first)) continue;
    text += pathText;
    text += SEPARATOR;
    text += entry.first;
    text += ' ';
    text += std::to_string(entry.second.time_since_epoch().count());
    text += '\n';
  }
  zelvik::filesystem::savefile file(filesystem, cacheFile, true);
  file.write(text.data(), text.size());
  file.commit();
  // One check of the final state stands for both the write and the commit.
  if (file.state != zelvik::filesystem::SaveFileState::Committed)
    logging::log(logging::Severity::Error)
        << "Could not write cache file: " << cacheFile << ", error: " << file.error;
}

bool Sha1Cacher::readTime(const path& file, file_time& time) const {
  std::error_code error;
  // time is assigned even on an error, so callers must not use it after false.
  time = filesystem.last_write_time(file, error);
  if (!error) return true;
  logging::log(logging::Severity::Error)
      << "Error while caching hash for " << file << ", error: " << error;
  return false;
}

std::optional<std::string> Sha1Cacher::getHash(const path& file, const path& relative) {
  logging::log(logging::Severity::Info) << "SHA1 cacher get " << file << ", internal: " << relative;
  file_time time;
  if (!readTime(file, time)) return std::nullopt;
  {
    // The scope frees the lock before the slow hashing. Two threads that miss on the same key may
    // therefore both hash, and the later store wins.
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = cache.find(relative);
    // Tests for equality, not for newer: a file put back with an older time is hashed again as
    // well.
    if (found != cache.end() && found->second.second == time) return found->second.first;
  }
  std::error_code error;
  std::optional<std::string> hash = SHA1::from_file(filesystem, file, error);
  if (!hash) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex);
  // The time read before hashing: a file changed meanwhile is hashed again next time.
  cache[relative] = {*hash, time};
  return hash;
}

bool Sha1Cacher::putHash(const path& file, const path& relative, const std::string& sha1) {
  logging::log(logging::Severity::Info)
      << "SHA1 cacher put " << file << ", internal: " << relative << ", hash: " << sha1;
  file_time time;
  if (!readTime(file, time)) return false;
  std::lock_guard<std::mutex> lock(mutex);
  // The caller's text is stored without checking it against the content, and getHash returns it
  // while the time matches. The file must therefore be fully written before the call.
  cache[relative] = {sha1, time};
  return true;
}
