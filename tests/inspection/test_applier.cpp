/*
 * Carries out an update solution on a filesystem, with a map of objects in place of a network, and
 * packs test data as LZMA streams. The downloads are written first, because the operations read
 * them as their sources; then the operations run in the order given. Errors travel as text: an
 * empty string means success, and the first failure ends the run with a message naming the step.
 * Files that were copied or decoded are hashed again afterwards.
 */
#include "inspection/test_applier.h"

#include <lzma/LzmaEnc.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "utils/SHA1.h"
#include "vostek/LZMADecoder.h"

namespace inspection_test {
namespace zfs = zelvik::filesystem;
using vostek::operation_type;

namespace {

// The encoder takes its memory functions as a pair in a struct; malloc and free suffice, and the
// first parameter is not needed.
void* encoderAlloc(void*, size_t size) { return std::malloc(size); }
void encoderFree(void*, void* address) { std::free(address); }
ISzAlloc encoderAllocator = {encoderAlloc, encoderFree};

std::string describe(const char* step, const zfs::path& p, const std::error_code& error) {
  std::ostringstream out;
  out << step << " " << p << ": " << error.message();
  return out.str();
}

// The handle is closed even if writing failed. The error of the write is kept in that case, and a
// failure to close counts when the write itself went well, since data may be lost at that point
// too.
bool writeWhole(const zfs::base_filesystem& fs, const zfs::path& p, const std::string& bytes,
                std::error_code& error) {
  zfs::file_handle handle = fs.open_file(p, "wb", error);
  if (!handle) return false;
  const bool written = fs.write_file(handle, bytes.data(), bytes.size(), error);
  std::error_code closeError;
  const bool closed = fs.close_file(handle, closeError);
  if (written && !closed) error = closeError;
  return written && closed;
}

// The size is asked for first and decides how much to read. An error from closing is dropped, as
// it cannot change bytes already read.
bool readWhole(const zfs::base_filesystem& fs, const zfs::path& p, std::string& bytes,
               std::error_code& error) {
  const std::int64_t size = fs.file_size(p, error);
  if (error || size < 0) return false;
  zfs::file_handle handle = fs.open_file(p, "rb", error);
  if (!handle) return false;
  const bool read = fs.read_file(handle, bytes, static_cast<unsigned long>(size), error);
  std::error_code closeError;
  fs.close_file(handle, closeError);
  return read;
}

// Targets lie below folder, while the sources of CopyFile and Decompress are used as they stand.
// Mklink is the exception: from names the link inside folder and to is the link's target, passed
// on unchanged.
std::string apply(const zfs::base_filesystem& fs, const vostek::update_operation& op,
                  const zfs::path& folder) {
  std::error_code error;
  const zfs::path to = folder / op.to;
  const bool executable = op.permissions == vostek::permissions::executable;
  switch (op.type) {
    case operation_type::CopyFile:
      if (!fs.copy_file(op.from, to, executable, error)) return describe("CopyFile", op.to, error);
      break;
    case operation_type::Decompress: {
      std::string packed, content;
      if (!readWhole(fs, op.from, packed, error))
        return describe("Decompress: reading", op.from, error);
      LZMADecoder decoder([&content](std::string_view chunk) {
        content.append(chunk);
        return true;
      });
      // The stream must be accepted by both write() and finish() before anything is written to the
      // target.
      if (!decoder.write(packed) || !decoder.finish())
        return "Decompress: bad stream for " + op.to.toUnixyPath();
      // Writing does not set the execute bit, so it takes a step of its own here; copy_file
      // receives it as an argument.
      if (!writeWhole(fs, to, content, error) || !fs.set_executable(to, executable, error))
        return describe("Decompress: writing", op.to, error);
      break;
    }
    case operation_type::DeleteFile:
      if (!fs.remove(to, error)) return describe("DeleteFile", op.to, error);
      break;
    case operation_type::Mklink:
      if (!fs.symlink(folder / op.from, op.to, error)) return describe("Mklink", op.from, error);
      break;
    case operation_type::Mkdir:
      if (!fs.mkdir(to, error)) return describe("Mkdir", op.to, error);
      break;
    case operation_type::Rmdir:
      if (!fs.rmdir(to, error)) return describe("Rmdir", op.to, error);
      break;
    case operation_type::SetPermissions:
      if (!fs.set_executable(to, executable, error))
        return describe("SetPermissions", op.to, error);
      break;
  }
  // The hash is taken from the file on disk, not from memory, so it covers decoding and writing
  // together.
  if (op.type == operation_type::CopyFile || op.type == operation_type::Decompress) {
    const std::optional<std::string> written = SHA1::from_file(fs, to, error);
    if (written != op.sha1) return "wrong content written to " + op.to.toUnixyPath();
  }
  return {};
}

}  // namespace

// Produces the LZMA alone format: 5 bytes of properties, 8 bytes with the unpacked size, then the
// packed data from offset 13.
std::string lzmaAlone(const std::string& data) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = 1u << 16;
  // Room for data that grows when packed: 30000 bytes get 13 + 30000 + 15000 + 1024 = 46037. Even
  // empty input has 1024 bytes to spare.
  std::string stream(13 + data.size() + data.size() / 2 + 1024, '\0');
  SizeT destLen = stream.size() - 13;
  SizeT propsSize = LZMA_PROPS_SIZE;
  // destLen goes in as the room behind the header and comes back as the packed length. The 1 asks
  // for an end mark.
  const SRes res = LzmaEncode(reinterpret_cast<Byte*>(stream.data() + 13), &destLen,
                              reinterpret_cast<const Byte*>(data.data()), data.size(), &props,
                              reinterpret_cast<Byte*>(stream.data()), &propsSize, 1, nullptr,
                              &encoderAllocator, &encoderAllocator);
  if (res != SZ_OK || propsSize != LZMA_PROPS_SIZE) throw std::runtime_error("LzmaEncode failed");
  stream.resize(13 + destLen);
  // The size is stored lowest byte first: 30000 is 0x7530, so the header gets 0x30, 0x75 and six
  // zeros.
  for (int i = 0; i < 8; ++i)
    stream[5 + i] = static_cast<char>((std::uint64_t{data.size()} >> (8 * i)) & 0xff);
  return stream;
}

std::string applySolution(const zfs::base_filesystem& fs, const vostek::update_solution& solution,
                          const zfs::path& folder, const ObjectStore& objects) {
  std::error_code error;
  for (const vostek::download_operation& download : solution.downloads) {
    const auto object = objects.find(download.download_sha1);
    if (object == objects.end()) return "no object " + download.download_sha1;
    // Hash and size are checked before writing, so a solution with wrong download data is reported
    // here and not as a later failure to decode.
    if (SHA1::from_string(object->second) != download.download_sha1 ||
        object->second.size() != download.size)
      return "object " + download.download_sha1 + " does not match its download";
    if (!writeWhole(fs, download.destination, object->second, error))
      return describe("download", download.destination, error);
  }
  for (const vostek::update_operation& op : solution.operations) {
    // Later operations may depend on earlier ones, such as a file on its directory, so the first
    // failure stops the run.
    const std::string failure = apply(fs, op, folder);
    if (!failure.empty()) return failure;
  }
  return {};
}

}  // namespace inspection_test
