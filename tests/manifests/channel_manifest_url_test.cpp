/*
 * Checks how a channel's manifest URL is derived from the build's own URL. The last directory is
 * replaced by a digest of product, file name and channel, and the file's extension becomes .json.
 * A table of URLs runs through one call, with precomputed digests as the expected values, so a
 * change to the hashed text shows up as a different directory.
 */
#include "vostek/ChannelManifestUrl.h"

#include <gtest/gtest.h>

namespace {

// Digests of the hashed texts, computed independently of the code under test.
constexpr char kMacOsBeta[] = "90d7c66d02d60563c205648699e8ecca377c67d6";  // launcher_mac-os_beta
constexpr char kManifestBeta[] =
    "686f3c19170a84cf42c0e8543b8797ac7fa72117";  // launcher_manifest_beta
constexpr char kEmptyNameBeta[] = "59e240bc96785736984989f1b3a72baeb1077421";  // launcher__beta
constexpr char kTopBeta[] = "7dc49b12bf7fc8cc0d2fa7b1ed2536581767e5ac";        // launcher_top_beta
constexpr char kMacOsEmpty[] = "943187efc2a4a23fdd8a21e7fb3b55102129603a";     // launcher_mac-os_
constexpr char kWinBeta[] = "44b564e9b0ef7dcbe4ec74f000b62bca9100e9d7";        // launcher_win_beta
constexpr char kFileTarBeta[] =
    "a4c20bf3e61e7c87ad792d85bf3108f4f4394d12";  // launcher_file.tar_beta
constexpr char kMacOsCapital[] =
    "c959d17d0861ea4a3b2719ab81f04ce5771cc0b3";  // launcher_mac-os_Beta

constexpr char kBuildUrl[] =
    "https://meta.example.net/v1/products/launcher/0123456789abcdef0123456789abcdef01234567/"
    "mac-os.json";
constexpr char kProductDir[] = "https://meta.example.net/v1/products/launcher/";

// One row of the table; what is printed when the row fails.
struct UrlCase {
  const char* what;
  std::string url;
  std::string channel;
  std::string expected;
};

TEST(ChannelManifestUrl, DerivesTheUrlAtTheEdges) {
  // Held as a std::string because two character arrays cannot be joined with +.
  std::string const dir = kProductDir;
  // For "a/b/file.tar.gz" the name is "file.tar" and the directory "b" gives way to the digest, so
  // the result is "a/", the digest, then "/file.tar.json". A dot counts only after the last slash;
  // otherwise the host's dot would cut the URL short. With no directory in front, as in
  // "/top.json" or an empty URL, the result starts with the digest and has no leading slash.
  UrlCase const cases[] = {
      {"the build's URL", kBuildUrl, "beta", dir + kMacOsBeta + "/mac-os.json"},
      {"channel taken byte for byte", kBuildUrl, "Beta", dir + kMacOsCapital + "/mac-os.json"},
      {"empty channel still hashed", kBuildUrl, "", dir + kMacOsEmpty + "/mac-os.json"},
      {"other extension becomes .json", dir + "abc/win.xml", "beta", dir + kWinBeta + "/win.json"},
      {"only the last dot is cut", "a/b/file.tar.gz", "beta",
       std::string("a/") + kFileTarBeta + "/file.tar.json"},
      {"dot only in the host", "https://meta.example.net/x/manifest", "beta",
       std::string("https://meta.example.net/") + kManifestBeta + "/manifest.json"},
      {"dot only in an earlier directory", "https://h/v1.2/x/manifest", "beta",
       std::string("https://h/v1.2/") + kManifestBeta + "/manifest.json"},
      {"trailing slash gives an empty name", "https://h/a/b/", "beta",
       std::string("https://h/a/") + kEmptyNameBeta + "/.json"},
      {"a leading dot leaves an empty name", "https://h/a/b/.json", "beta",
       std::string("https://h/a/") + kEmptyNameBeta + "/.json"},
      {"only slash first", "/top.json", "beta", std::string(kTopBeta) + "/top.json"},
      {"no slash at all", "mac-os.json", "beta", std::string(kMacOsBeta) + "/mac-os.json"},
      {"empty URL", "", "beta", std::string(kEmptyNameBeta) + "/.json"},
  };
  for (auto const& c : cases) {
    // The product name is fixed to "launcher", the first part of each hashed text, so another name
    // here would need new digests.
    EXPECT_EQ(vostek::getManifestUrlForChannel("launcher", c.url, c.channel), c.expected) << c.what;
  }
}

}  // namespace
