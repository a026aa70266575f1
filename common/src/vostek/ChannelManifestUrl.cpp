#include "vostek/ChannelManifestUrl.h"

#include "utils/SHA1.h"

namespace vostek {

std::string getManifestUrlForChannel(std::string const& product, std::string const& url,
                                     std::string const& channel) {
  // Path helpers are not used here: the stem is cut at the last "." only when
  // that dot lies in the last component, and a URL is not a file-system path.
  std::size_t const slash = url.rfind('/');
  std::size_t const dot = url.rfind('.');
  std::size_t const nameBegin = slash == std::string::npos ? 0 : slash + 1;
  std::size_t const nameEnd =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? dot : url.size();
  std::string const name = url.substr(nameBegin, nameEnd - nameBegin);

  std::string const directory = slash == std::string::npos ? url : url.substr(0, slash);
  std::size_t const directorySlash = directory.rfind('/');
  std::string const prefix =
      directorySlash == std::string::npos ? std::string() : directory.substr(0, directorySlash + 1);

  std::string const hash = SHA1::from_string(product + "_" + name + "_" + channel);
  return prefix + hash + "/" + name + ".json";
}

}  // namespace vostek
