// Parsing is one SAX pass that builds the value directly, checking the nesting depth as it goes
// (the parser keeps its own stack, not the call stack); writing goes through the parser library's
// writer, so texts are escaped and numbers formatted exactly as the library always wrote them.
#include "engine/JsonValue.h"

#include <nlohmann/json.hpp>

#include "engine/JsonRecord.h"

namespace engine {
namespace {

// The three numeric kinds share one wording, so a message built from this never tells them apart.
const char* KindName(JsonValue::Kind kind) noexcept {
  switch (kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Flag: return "a flag";
    case JsonValue::Kind::Integer:
    case JsonValue::Kind::Unsigned:
    case JsonValue::Kind::Float: return "a number";
    case JsonValue::Kind::Text: return "a text";
    case JsonValue::Kind::Array: return "an array";
    case JsonValue::Kind::Object: return "an object";
  }
  return "a value";
}

// Receives the parser's events in text order and grows the value tree under root_. Each callback
// returns whether parsing may go on, so a refusal ends the pass at once and leaves its reason in
// error_.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Builder(std::optional<JsonValue::Kind> expected) : expected_(expected) {}

  bool null() override { return Put(JsonValue()); }
  bool boolean(bool value) override { return Put(JsonValue(value)); }
  bool number_integer(number_integer_t value) override { return Put(JsonValue(static_cast<std::int64_t>(value))); }
  bool number_unsigned(number_unsigned_t value) override { return Put(JsonValue(static_cast<std::uint64_t>(value))); }
  bool number_float(number_float_t value, const string_t&) override {
    return Put(JsonValue(static_cast<double>(value)));
  }
  bool string(string_t& value) override { return Put(JsonValue(std::move(value))); }
  bool binary(binary_t&) override { return Fail("the JSON text holds binary data"); }

  bool start_object(std::size_t) override { return Open(JsonValue(JsonValue::Object{})); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(JsonValue(JsonValue::Array{})); }
  bool end_array() override { return Close(); }
  // The name waits here until its value arrives. Slot moves it out before a nested object can
  // report names of its own, so one string is enough for every depth.
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    return Fail(error.what());
  }

  const std::string& Error() const noexcept { return error_; }
  // Moves the tree out, so call it once, after a successful parse.
  JsonValue TakeRoot() { return std::move(root_); }

 private:
  // Kinds are compared exactly: an expected Integer is not met by an Unsigned. With Object
  // expected, the text "[1]" is refused as "not an object but an array" at its opening bracket,
  // before any item is read, while "true" is refused without naming what was found.
  bool CheckTop(JsonValue::Kind kind) {
    if (!expected_ || kind == *expected_) return true;
    if (kind == JsonValue::Kind::Array || kind == JsonValue::Kind::Object)
      return Fail(std::string("the JSON text is not ") + KindName(*expected_) + " but " + KindName(kind));
    return Fail(std::string("the JSON text is not ") + KindName(*expected_));
  }
  /// Where the next value goes: the root, the open array's end, or the open object's member.
  JsonValue& Slot(JsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return root_;
    }
    JsonValue& container = *open_.back();
    if (container.GetKind() == JsonValue::Kind::Array) {
      container.Items().push_back(std::move(value));
      return container.Items().back();
    }
    // Members are appended as they come, repeated names included. Order and duplicates therefore
    // survive parsing, and Find settles which one counts.
    container.Members().push_back(JsonMember{std::move(key_), std::move(value)});
    return container.Members().back().value;
  }
  bool Put(JsonValue value) {
    // An empty stack means this value is the whole text, the only place where the expected kind
    // applies.
    if (open_.empty() && !CheckTop(value.GetKind())) return false;
    Slot(std::move(value));
    return true;
  }
  bool Open(JsonValue container) {
    if (open_.empty() && !CheckTop(container.GetKind())) return false;
    // The size is taken before the new container is added, so exactly kMaxDepth levels are
    // accepted and the next one is refused.
    if (open_.size() >= JsonValue::kMaxDepth)
      return Fail("the JSON text is nested more than " + std::to_string(JsonValue::kMaxDepth) + " deep");
    // Containers are filled only at their end, so a parent's element never moves while it is open.
    open_.push_back(&Slot(std::move(container)));
    return true;
  }
  bool Close() {
    // Only the pointer goes; the container already sits in its parent. The parser reports an end
    // only after a start that was accepted, so the stack is not empty here.
    open_.pop_back();
    return true;
  }
  bool Fail(std::string message) {
    // The first message stays, since it names the actual cause.
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  std::optional<JsonValue::Kind> expected_;
  JsonValue root_;
  // The path from the root to the innermost open container, which is last. The pointers lead into
  // root_, so nothing may move or copy the tree while parsing runs.
  std::vector<JsonValue*> open_;
  std::string key_;
  std::string error_;
};

// Copies the whole tree into the library's type, recursing once per nesting level. The ordered
// variant keeps members in their stored order, where the plain one would sort them by name.
nlohmann::ordered_json ToLibrary(const JsonValue& value) {
  switch (value.GetKind()) {
    case JsonValue::Kind::Null: return nullptr;
    case JsonValue::Kind::Flag: return value.Flag();
    case JsonValue::Kind::Integer: return value.Integer();
    case JsonValue::Kind::Unsigned: return value.Unsigned();
    case JsonValue::Kind::Float: return value.Number();
    case JsonValue::Kind::Text: return value.Text();
    case JsonValue::Kind::Array: {
      auto array = nlohmann::ordered_json::array();
      for (const auto& item : value.Items()) array.push_back(ToLibrary(item));
      return array;
    }
    case JsonValue::Kind::Object: {
      auto object = nlohmann::ordered_json::object();
      // Assigning by name folds duplicates together: the first one fixes the position and the last
      // one the value. Members a=1, b=2, a=3 are written as a=3, b=2, which agrees with what Find
      // returns.
      for (const auto& member : value.Members()) object[member.name] = ToLibrary(member.value);
      return object;
    }
  }
  return nullptr;
}

// T is the alternative the caller needs. V may be const or not, and the returned reference follows
// it, so one body serves both the reading and the changing accessors. The actual kind is used only
// for the message.
template <class T, class V>
auto& Expect(V& value, JsonValue::Kind actual, const char* expected) {
  if (auto* held = std::get_if<T>(&value)) return *held;
  throw JsonError(std::string("the JSON value is ") + KindName(actual) + ", not " + expected);
}

}  // namespace

const char* JsonValue::Describe() const noexcept { return KindName(GetKind()); }

bool JsonValue::Flag() const { return Expect<bool>(value_, GetKind(), "a flag"); }
// Needs the signed alternative itself: a value held as unsigned is refused even when it would fit.
// Number is the accessor that takes all three numeric kinds.
std::int64_t JsonValue::Integer() const { return Expect<std::int64_t>(value_, GetKind(), "a signed integer"); }
std::uint64_t JsonValue::Unsigned() const { return Expect<std::uint64_t>(value_, GetKind(), "an unsigned integer"); }
double JsonValue::Number() const {
  switch (GetKind()) {
    // Integers are widened to double, which is exact up to 2^53. Beyond that the result may be
    // rounded: 9007199254740993 comes back as 9007199254740992.
    case Kind::Integer: return static_cast<double>(Integer());
    case Kind::Unsigned: return static_cast<double>(Unsigned());
    default: return Expect<double>(value_, GetKind(), "a number");
  }
}
const std::string& JsonValue::Text() const { return Expect<std::string>(value_, GetKind(), "a text"); }
const JsonValue::Array& JsonValue::Items() const { return Expect<Array>(value_, GetKind(), "an array"); }
JsonValue::Array& JsonValue::Items() { return Expect<Array>(value_, GetKind(), "an array"); }
const JsonValue::Object& JsonValue::Members() const { return Expect<Object>(value_, GetKind(), "an object"); }
JsonValue::Object& JsonValue::Members() { return Expect<Object>(value_, GetKind(), "an object"); }

const JsonValue* JsonValue::Find(std::string_view name) const noexcept {
  const auto* members = std::get_if<Object>(&value_);
  if (members == nullptr) return nullptr;
  // Searching from the end makes the last of several equal names win. The pointer leads into the
  // member list, so adding a member may invalidate it.
  for (auto member = members->rbegin(); member != members->rend(); ++member)
    if (member->name == name) return &member->value;
  return nullptr;
}

// A null value turns into an object on its first member; any other kind that is not an object
// makes Members throw. Equal names are not checked for, so adding one again hides the earlier
// value from Find without removing it.
void JsonValue::Add(std::string name, JsonValue value) {
  if (IsNull()) value_ = Object{};
  Members().push_back(JsonMember{std::move(name), std::move(value)});
}

JsonValue JsonValue::Parse(std::string_view text, std::optional<Kind> expected) {
  // Catches blank input first, so it gets a short message instead of the parser's syntax error.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) throw JsonError("the JSON text is empty");
  Builder builder(expected);
  // The parser reads to the end of the text, so anything but white space after the first complete
  // value is an error too.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &builder))
    throw JsonError(builder.Error().empty() ? "the JSON text was refused" : builder.Error());
  return builder.TakeRoot();
}

std::string JsonValue::Dump(bool indented) const {
  try {
    // An indent of -1 selects the library's compact form on a single line. Numbers that are NaN or
    // infinite come out as null, since JSON has no notation for them.
    return ToLibrary(*this).dump(indented ? 4 : -1);
  } catch (const nlohmann::json::exception& error) {
    throw JsonError(error.what());  // a text that is not UTF-8
  }
}

}  // namespace engine
