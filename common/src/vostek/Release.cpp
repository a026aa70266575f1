#include "vostek/Release.h"

namespace vostek {

const std::string hash_of_empty_string = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

bool source_entry_sorting::operator()(const source_entry& a, const source_entry& b) const {
    if (a.size != b.size)
        return a.size < b.size;
    return a.kind < b.kind;
}

}  // namespace vostek
