#pragma once

// A content service on 127.0.0.1 for the tests of the update decision, the
// update tasks and the whole start: files of a folder served at their paths.
//
//   test_support::ContentService service;            // fixed test port, own folder
//   service.put(BootstrapBuildConfig.launcherManifestUrl,
//               test_support::launcherManifestText({{"launcher-core-ng",
//                   {test_support::manifestRelease("1.2.0", service.url("/r.json"), sha1)}}}));
//   ... run the code under test ...
//   auto seen = service.requests(BootstrapBuildConfig.launcherManifestUrl);
//
// Every request, whatever its method, is answered with 200 and the bytes of
// folder/<path> (the query ignored), or 404 when no such regular file exists;
// files may be put or removed while it runs. Every request is recorded (method, path with
// query, headers, body). The test build constants point the launcher manifest
// at 127.0.0.1:kTestContentPort, so a test that serves there must run alone:
// give its CTest test the RESOURCE_LOCK content_service (tests/CMakeLists.txt).
// Start failures fail the current test; the server stops on destruction.
// A request queue sends only while the platform reports a network: install a
// fake::FakePlatform whose interfaces hold one that is up (IFF_UP |
// IFF_RUNNING, AF_INET), or call zelvik::net::testing::setNetworkPresence(true).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filesystem/path.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "vostek/Manifests.h"

namespace test_support {

// The port of the test build constants' service addresses.
inline constexpr int kTestContentPort = ZELVIK_TEST_CONTENT_PORT;

class ContentService {
 public:
  // Serves a fresh empty folder of its own (removed on destruction).
  explicit ContentService(int port = kTestContentPort);
  // Serves an existing folder, which must outlive the service.
  explicit ContentService(const zelvik::filesystem::path& folder, int port = kTestContentPort);
  ContentService(const ContentService&) = delete;
  ContentService& operator=(const ContentService&) = delete;

  // The path part ("/...", query kept) of an "http://" or "https://" URL; any
  // other text as it stands.
  static std::string pathOf(const std::string& urlOrPath);

  // "http://127.0.0.1:<port>" + path.
  std::string url(std::string_view path) const { return server_->url(path); }
  const zelvik::filesystem::path& folder() const { return folder_; }
  // Creates or replaces the file served at the URL's path (query ignored).
  void put(const std::string& urlOrPath, std::string_view content) const;
  // Removes the file served there, if any.
  void remove(const std::string& urlOrPath) const;

  // Every request received so far, or those for that URL's path (with its
  // query), in arrival order.
  std::vector<RecordedRequest> requests(const std::string& urlOrPath = "");
  // The underlying server (waitForRequests, stop...).
  HttpTestServer& server() { return *server_; }

 private:
  std::string fileOf(const std::string& urlOrPath) const;

  std::unique_ptr<TempDir> ownFolder_;
  zelvik::filesystem::path folder_;
  std::unique_ptr<HttpTestServer> server_;
};

// One release of a launcher manifest: availability {group, progress},
// manifest {sha1, size, url}, version {name}.
vostek::Release manifestRelease(const std::string& version, const std::string& manifestUrl,
                                const std::string& manifestSha1, unsigned int group = 0,
                                int progress = 100, unsigned long long size = 0);

// The JSON text of a launcher product manifest (component name to releases,
// in order). Calls vostek::init().
std::string launcherManifestText(const vostek::ProductManifest& manifest);

}  // namespace test_support
