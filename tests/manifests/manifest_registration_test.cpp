/*
 * Checks the runtime type descriptions that vostek::init() sets up for the manifest types: field
 * names in order, element types of maps and vectors, and the enum's entries. Two helper templates
 * look up a type's description and test its kind before its details. A separate test proves that
 * the readers also work in a process that has not called init() itself.
 */
#include "vostek/Manifests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "reflection/ContainerTypeInfo.h"
#include "reflection/EnumInfo.h"
#include "reflection/StructInfo.h"
#include "reflection/TypeInfo.h"
#include "vostek/ManifestReaders.h"

namespace {

using reflection::TypeInfo;
using reflection::TypeKind;

template <typename T>
std::vector<std::string> fieldNames() {
  TypeInfo const& info = TypeInfo::getMutable<T>();
  // ASSERT cannot be used in a function that returns a value, hence EXPECT plus the repeated test
  // before asStruct().
  EXPECT_EQ(info.kind(), TypeKind::Struct);
  std::vector<std::string> names;
  if (info.kind() == TypeKind::Struct) {
    for (auto const& field : info.variant.asStruct().info->fields) names.push_back(field.name);
  }
  return names;
}

template <typename Map>
void expectMapOf(TypeInfo const& element) {
  TypeInfo const& info = TypeInfo::getMutable<Map>();
  ASSERT_EQ(info.kind(), TypeKind::Map);
  // Compares addresses, not contents: the map must refer to the registered description of its
  // element type itself.
  EXPECT_EQ(info.variant.asMap().elementType, &element);
}

TEST(ManifestRegistration, InitDescribesEveryDocumentType) {
  vostek::init();
  vostek::init();  // a second call registers nothing twice

  using Strings = std::vector<std::string>;
  // Vector equality makes the order of the fields part of the check.
  EXPECT_EQ(fieldNames<vostek::Downloadable>(), (Strings{"sha1", "size", "url"}));
  EXPECT_EQ(fieldNames<vostek::SourceEntry>(),
            (Strings{"downloads", "target", "executable", "type"}));
  EXPECT_EQ(fieldNames<vostek::ReleaseManifest>(), (Strings{"files"}));
  EXPECT_EQ(fieldNames<vostek::Availability>(), (Strings{"group", "progress"}));
  EXPECT_EQ(fieldNames<vostek::ReleaseVersion>(), (Strings{"name", "released"}));
  EXPECT_EQ(fieldNames<vostek::Release>(), (Strings{"availability", "manifest", "version"}));

  expectMapOf<std::map<std::string, vostek::Downloadable>>(
      TypeInfo::getMutable<vostek::Downloadable>());
  expectMapOf<std::map<std::string, vostek::SourceEntry>>(
      TypeInfo::getMutable<vostek::SourceEntry>());
  expectMapOf<vostek::ProductManifest>(TypeInfo::getMutable<std::vector<vostek::Release>>());
  expectMapOf<vostek::AllPlatformsProductManifest>(TypeInfo::getMutable<vostek::ProductManifest>());
  TypeInfo const& releases = TypeInfo::getMutable<std::vector<vostek::Release>>();
  ASSERT_EQ(releases.kind(), TypeKind::Vector);
  EXPECT_EQ(releases.variant.asVector().elementType, &TypeInfo::getMutable<vostek::Release>());

  TypeInfo const& sourceType = TypeInfo::getMutable<vostek::SourceType>();
  ASSERT_EQ(sourceType.kind(), TypeKind::Enum);
  auto const& description = sourceType.variant.asEnum();
  EXPECT_EQ(description.name(), "SourceType");
  EXPECT_EQ(&description.underlyingTypeInfo(), &TypeInfo::getMutable<int>());
  using Entries = std::vector<std::pair<std::string_view, long long>>;
  EXPECT_EQ(description.entries(), (Entries{{"File", 0}, {"Directory", 1}, {"Link", 2}}));
  // 7 matches no enumerator; a fallback text comes back instead of a failure.
  EXPECT_EQ(description.toString(7), "INVALID");
}

// Run in a process of its own, where nothing has registered the types yet.
TEST(ManifestRegistration, ReadersNeedNoInitFirst) {
  // The threadsafe style starts the test program anew for the child; a plain fork would inherit
  // whatever types earlier tests had registered.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 when both documents were read with the expected
  // contents. The && chain tests each result before dereferencing it.
  EXPECT_EXIT(
      {
        auto const product = vostek::product::fromVostekManifestContents(
            R"({"launcher-core-ng": [{"version": {"name": "1.0.8"}}]})");
        auto const all = vostek::product_all_platforms::fromVostekManifestContents(
            R"({"mac-os": {"c": [{}, {}]}})");
        bool const read = product && product->size() == 1 &&
                          *product->at("launcher-core-ng").at(0).version->name == "1.0.8" && all &&
                          all->at("mac-os").at("c").size() == 2;
        std::exit(read ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
