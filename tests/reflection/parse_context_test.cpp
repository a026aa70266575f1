/*
 * Checks how parse contexts build error locations and where their errors end up. Each context adds
 * its part to its parent's location, and errors go to the root's set unless a staging context or
 * an explicitly passed set comes between. Errors are unique, ordered pairs of location and
 * message.
 */
#include "reflection/JsonParseContext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using reflection::json::ParseContext;
using reflection::json::ParseErrors;
using reflection::json::ParseRootContext;
using reflection::json::ParseStagingContext;

TEST(ParseContext, LocationIsBuiltOnlyWhenNeededAndOnce) {
  int rootCalls = 0;
  int partCalls = 0;
  ParseRootContext root([&] {
    ++rootCalls;
    return std::string("doc");
  });
  ParseContext member(
      [&] {
        ++partCalls;
        return std::string(".member");
      },
      root);
  ParseContext element([] { return std::string("[3]"); }, member);
  // The root asks for its location at construction, whereas a child waits until an error needs it.
  EXPECT_EQ(rootCalls, 1);
  EXPECT_EQ(partCalls, 0);
  element.storeError("first");
  element.storeError("second");
  member.storeError("here");
  // Three errors needed this part, two of them through element, yet it was built once and then
  // reused.
  EXPECT_EQ(partCalls, 1);
  EXPECT_EQ(rootCalls, 1);
  EXPECT_EQ(root.getErrors(),
            (ParseErrors{
                {"doc.member", "here"}, {"doc.member[3]", "first"}, {"doc.member[3]", "second"}}));
  EXPECT_TRUE(element.hasErrors());
  EXPECT_EQ(&element.getErrors(), &root.getErrors());
}

TEST(ParseContext, StagingCollectsUntilPushed) {
  ParseRootContext root([] { return std::string("doc"); });
  ParseContext map([] { return std::string(".map"); }, root);
  ParseStagingContext staging([] { return std::string(); }, map);
  ParseContext key([] { return std::string("[k]"); }, staging);
  EXPECT_FALSE(key.hasErrors());
  key.storeError("bad");
  // The same location and message again leaves a single entry in the set.
  key.storeError("bad");
  EXPECT_TRUE(key.hasErrors());
  EXPECT_EQ(staging.getErrors(), (ParseErrors{{"doc.map[k]", "bad"}}));
  // Neither the root nor the map context sees staged errors before pushToParent.
  EXPECT_FALSE(root.hasErrors());
  EXPECT_FALSE(map.hasErrors());
  staging.pushToParent();
  EXPECT_EQ(root.getErrors(), (ParseErrors{{"doc.map[k]", "bad"}}));
}

TEST(ParseContext, ExplicitSetsAndInsertAllToParent) {
  ParseErrors elsewhere;
  ParseRootContext root([] { return std::string("doc"); });
  // The location still comes from root, but errors go to the set given here.
  ParseContext child([] { return std::string(".x"); }, root, elsewhere);
  child.storeError("m");
  EXPECT_EQ(elsewhere, (ParseErrors{{"doc.x", "m"}}));
  EXPECT_FALSE(root.hasErrors());
  child.insertAllToParent(elsewhere);
  EXPECT_EQ(root.getErrors(), elsewhere);

  ParseErrors own;
  ParseContext resolved([] { return std::string("file"); }, own);
  // With no parent context, the errors land in the context's own set, their locations unchanged.
  resolved.insertAllToParent({{"a", "b"}});
  EXPECT_EQ(own, (ParseErrors{{"a", "b"}}));
}

}  // namespace
