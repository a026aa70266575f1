#pragma once

#include <string>

namespace vostek {

// The URL of `channel`'s product manifest, derived from the default channel's
// `url`: its last directory becomes the lowercase hexadecimal SHA-1 of
// product + "_" + file stem + "_" + channel, and the file name becomes the
// stem + ".json". Pure; gives a result for every input.
std::string getManifestUrlForChannel(std::string const& product, std::string const& url,
                                     std::string const& channel);

}  // namespace vostek
