#pragma once

// A small applier of update solutions for the round-trip tests: it performs
// the downloads from an in-memory object store, then the operations in order.

#include <map>
#include <string>

#include "filesystem/base_filesystem.h"
#include "vostek/UpdateSolution.h"

namespace inspection_test {

// The LZMA-alone stream (known size, with end mark) of data.
std::string lzmaAlone(const std::string& data);

// Objects by the SHA-1 of their bytes, as a content service would serve them.
using ObjectStore = std::map<std::string, std::string>;

// Stores each download's object (checked against its transferred SHA-1) in
// the staging folder, then applies every operation to folder, decoding
// Decompress objects with LZMADecoder and checking each written content's
// SHA-1. Returns the first failure, or an empty text when all went through.
std::string applySolution(const zelvik::filesystem::base_filesystem& fs,
                          const vostek::update_solution& solution,
                          const zelvik::filesystem::path& folder, const ObjectStore& objects);

}  // namespace inspection_test
