#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>

namespace reflection::json {

// (location, message) pairs in byte order, each stored once.
using ParseErrors = std::set<std::pair<std::string, std::string>>;

// One level of a parse. Its location is the parent's followed by its own
// part, built only when an error is stored at or below it. A child must not
// outlive its parent. Not copyable: children point at their parents.
class ParseContext {
 public:
  // The stored messages. A caller that treats one kind of error differently
  // compares with these.
  static std::string const UNKNOWN_KEY;
  static std::string const MULTIPLE_VALUES;
  static std::string const EXPECTED_STRING_KEY;
  static std::string const EXPECTED_UINT_VALUE;
  static std::string const EXPECTED_INT_VALUE;
  static std::string const EXPECTED_FLOAT_VALUE;
  static std::string const EXPECTED_DOUBLE_VALUE;
  static std::string const EXPECTED_STRING_VALUE;
  static std::string const EXPECTED_BOOL_VALUE;
  static std::string const EXPECTED_ENUM_VALUE;
  static std::string const VALUE_OUT_OF_RANGE;
  static std::string const EXPECTED_OBJECT;
  static std::string const EXPECTED_ARRAY;
  static std::string const CANT_CREATE_COMPONENT;
  static std::string const CANT_UPDATE_COMPONENT;
  static std::string const INVALID_ENUM_VALUE;

  // Resolved at once: location() is called once and is the full location.
  ParseContext(std::function<std::string()> const& location, ParseErrors& errors);
  // Under parent, writing to the set the parent writes to.
  ParseContext(std::function<std::string()> const& part, ParseContext& parent);
  // Under parent, writing to errors.
  ParseContext(std::function<std::string()> const& part, ParseContext& parent, ParseErrors& errors);

  ParseContext(ParseContext const&) = delete;
  ParseContext& operator=(ParseContext const&) = delete;

  std::string const& getFullLocation();
  // Adds (full location, message) to the set this context writes to.
  void storeError(std::string const& message);
  bool hasErrors() const { return !errors_->empty(); }
  // The set this context writes to: its own, its nearest staging context's
  // or the root's.
  ParseErrors const& getErrors() const { return *errors_; }
  // Adds the pairs to the set the parent writes to (this context's own set
  // when it has no parent).
  void insertAllToParent(ParseErrors const& errors);

 private:
  bool resolved_;
  std::string location_;
  std::function<std::string()> part_;
  ParseContext* parent_;
  ParseErrors* errors_;
};

// The context of one document; owns the document's error set.
class ParseRootContext : public ParseContext {
 public:
  explicit ParseRootContext(std::function<std::string()> const& location);

 private:
  ParseErrors ownErrors_;
};

// Collects the errors of one array, map or set until pushToParent().
class ParseStagingContext : public ParseContext {
 public:
  ParseStagingContext(std::function<std::string()> const& part, ParseContext& parent);
  void pushToParent();

 private:
  ParseErrors ownErrors_;
};

}  // namespace reflection::json
