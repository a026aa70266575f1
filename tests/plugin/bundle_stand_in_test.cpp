/*
 * Opens real files and directories through the native bundle operations and asks the resulting
 * bundles for function pointers by name. The sample core supplies the directory bundles and plain
 * library files, in variants that are complete, partial or not loadable. Two failures are kept
 * apart: a null bundle means that nothing exists at the path, while a bundle whose lookups give
 * null means that something exists but holds no usable code.
 */
#include "platform/LinuxBundleOperations.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "samples/launcher_core/SampleCore.h"
#include "support/TempDir.h"

namespace {

namespace platform = zelvik::platform;
using sample_core::Variant;

std::unique_ptr<platform::Bundle> open(const std::string& path) {
  return platform::nativeBundleOperations().createBundle(path);
}

TEST(BundleStandIn, IsTheNativeBundleOperations) {
  EXPECT_EQ(&platform::bundleOperations(), &platform::nativeBundleOperations());
}

TEST(BundleStandIn, CodePathOfDirectoriesAndFiles) {
  struct Case {
    std::string path;
    bool directory;
    std::string code;
  };
  const Case cases[] = {
      {"/g/launcher.bundle", true, "/g/launcher.bundle/Contents/MacOS/launcher"},
      {"/g/launcher.bundle/", true, "/g/launcher.bundle/Contents/MacOS/launcher"},
      {"/g/Core", true, "/g/Core/Contents/MacOS/Core"},
      {"/g/.bundle", true, "/g/.bundle/Contents/MacOS/.bundle"},
      {"rel/x.bundle", true, "rel/x.bundle/Contents/MacOS/x"},
      {"/g/liblauncher.so", false, "/g/liblauncher.so"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::bundleCodePath(c.path, c.directory), c.code) << c.path;
  }
}

TEST(BundleStandIn, NothingAtThePathGivesNoBundle) {
  test_support::TempDir temp;
  EXPECT_EQ(open(temp.text("missing.bundle")), nullptr);
  EXPECT_EQ(open(""), nullptr);
  // The explicit length 3 keeps the null byte in the string. Cut off at that byte, the path would
  // name the existing temporary directory and a bundle would come back.
  EXPECT_EQ(open(temp.text() + std::string("\0/x", 3)), nullptr);
}

TEST(BundleStandIn, DirectoryBundleLoadsItsCodeAndFindsItsOwnExportsOnly) {
  test_support::TempDir temp;
  const std::string bundlePath = sample_core::installBundle(temp.text("with blank"), Variant::Full);
  const auto bundle = open(bundlePath);
  ASSERT_NE(bundle, nullptr);
  auto* version = reinterpret_cast<int (*)()>(bundle->functionPointerForName("GetABIVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 1);
  EXPECT_NE(bundle->functionPointerForName("SetUpdateManifestURL"), nullptr);
  EXPECT_EQ(bundle->functionPointerForName("NoSuchEntry"), nullptr);
  // Exported by the libraries the core depends on, not by the core.
  EXPECT_EQ(bundle->functionPointerForName("malloc"), nullptr);
  EXPECT_EQ(bundle->functionPointerForName("fopen"), nullptr);
}

TEST(BundleStandIn, PlainFileIsItsOwnCode) {
  const auto bundle = open(sample_core::libraryFile(Variant::RequiredOnly));
  ASSERT_NE(bundle, nullptr);
  EXPECT_NE(bundle->functionPointerForName("RunLauncher"), nullptr);
  EXPECT_EQ(bundle->functionPointerForName("SetLogger"), nullptr);
}

TEST(BundleStandIn, ExistingPathWithoutLoadableCodeFindsNothing) {
  test_support::TempDir temp;
  temp.mkdir("empty.bundle");
  const std::string cases[] = {
      sample_core::installBundle(temp.text("text"), Variant::NotALibrary),
      sample_core::libraryFile(Variant::NotALibrary),
      temp.text("empty.bundle"),
  };
  for (const std::string& path : cases) {
    const auto bundle = open(path);
    ASSERT_NE(bundle, nullptr) << path;
    EXPECT_EQ(bundle->functionPointerForName("GetABIVersion"), nullptr) << path;
    EXPECT_EQ(bundle->functionPointerForName("RunLauncher"), nullptr) << path;
  }
}

TEST(BundleStandIn, CodeStaysLoadedAfterTheBundleIsReleased) {
  test_support::TempDir temp;
  const std::string bundlePath = sample_core::installBundle(temp.text(), Variant::Full);
  auto bundle = open(bundlePath);
  ASSERT_NE(bundle, nullptr);
  auto* version = reinterpret_cast<int (*)()>(bundle->functionPointerForName("GetABIVersion"));
  ASSERT_NE(version, nullptr);
  // The function is called once its bundle is gone, so a release must not unload the code; the
  // pointer would otherwise lead into unmapped memory.
  bundle.reset();
  EXPECT_EQ(version(), 1);
}

}  // namespace
