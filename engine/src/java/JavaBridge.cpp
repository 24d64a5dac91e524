// Calls by name through JNI, with the method chosen from the arguments as Java reflection chooses:
// the public methods of that name and arity whose parameters accept the arguments, then the most
// specific of them. Every call runs inside a local frame and ends with the exception state clear.
#include "engine/java/JavaBridge.h"

#include <atomic>
#include <vector>

#include "JavaVm.h"

namespace engine::java {
namespace detail {
namespace {

// Counts the global references held by JavaObject and JavaClass together. Adopt and the JavaClass
// constructor raise it and the Dispose methods lower it; a move assignment hands the reference
// over without counting it again.
std::atomic<std::size_t> liveProxies{0};

constexpr jint kStatic = 0x0008;  // java.lang.reflect.Modifier.STATIC
constexpr jint kFinal = 0x0010;   // java.lang.reflect.Modifier.FINAL

// None marks a reference type, which includes arrays and the box classes such as
// java.lang.Integer.
enum class Primitive { None, Boolean, Byte, Char, Short, Int, Long, Float, Double, Void };

// The reflection entry points, looked up once per VM.
struct Reflection {
  // The classes are held as global references, because local ones would end with the frame that
  // looked them up.
  jclass objectClass, classClass, methodClass, fieldClass, stringClass;
  jclass boxBoolean, boxInteger, boxLong, boxFloat;
  jmethodID getMethods, getName, getField, isPrimitive;
  jmethodID methodName, methodParameters, methodReturn, methodModifiers, methodIsBridge;
  jmethodID fieldType, fieldModifiers;
  jmethodID booleanOf, integerOf, longOf, floatOf;
  jmethodID toString, getClass;
  struct {
    jclass type;
    Primitive kind;
  } primitives[9];
};

// Returns a reference the caller owns. The pending exception is checked first, so a class that is
// not found raises here instead of passing null on.
jclass GlobalClass(JNIEnv& env, const char* name) {
  jclass local = env.FindClass(name);
  ThrowPending(env);
  auto global = static_cast<jclass>(env.NewGlobalRef(local));
  env.DeleteLocalRef(local);
  return global;
}

const Reflection& Reflect(JNIEnv& env) {
  // A function-local static is initialised by one thread while others wait. If the initialiser
  // throws, the static stays unset and the next call tries again. The lambda uses env only during
  // that first run, so no thread's JNIEnv is kept.
  static const Reflection reflection = [&env] {
    LocalFrame frame(env);
    Reflection r{};
    r.objectClass = GlobalClass(env, "java/lang/Object");
    r.classClass = GlobalClass(env, "java/lang/Class");
    r.methodClass = GlobalClass(env, "java/lang/reflect/Method");
    r.fieldClass = GlobalClass(env, "java/lang/reflect/Field");
    r.stringClass = GlobalClass(env, "java/lang/String");
    r.boxBoolean = GlobalClass(env, "java/lang/Boolean");
    r.boxInteger = GlobalClass(env, "java/lang/Integer");
    r.boxLong = GlobalClass(env, "java/lang/Long");
    r.boxFloat = GlobalClass(env, "java/lang/Float");
    r.getMethods = env.GetMethodID(r.classClass, "getMethods", "()[Ljava/lang/reflect/Method;");
    r.getName = env.GetMethodID(r.classClass, "getName", "()Ljava/lang/String;");
    r.getField = env.GetMethodID(r.classClass, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
    r.isPrimitive = env.GetMethodID(r.classClass, "isPrimitive", "()Z");
    r.methodName = env.GetMethodID(r.methodClass, "getName", "()Ljava/lang/String;");
    r.methodParameters = env.GetMethodID(r.methodClass, "getParameterTypes", "()[Ljava/lang/Class;");
    r.methodReturn = env.GetMethodID(r.methodClass, "getReturnType", "()Ljava/lang/Class;");
    r.methodModifiers = env.GetMethodID(r.methodClass, "getModifiers", "()I");
    r.methodIsBridge = env.GetMethodID(r.methodClass, "isBridge", "()Z");
    r.fieldType = env.GetMethodID(r.fieldClass, "getType", "()Ljava/lang/Class;");
    r.fieldModifiers = env.GetMethodID(r.fieldClass, "getModifiers", "()I");
    r.booleanOf = env.GetStaticMethodID(r.boxBoolean, "valueOf", "(Z)Ljava/lang/Boolean;");
    r.integerOf = env.GetStaticMethodID(r.boxInteger, "valueOf", "(I)Ljava/lang/Integer;");
    r.longOf = env.GetStaticMethodID(r.boxLong, "valueOf", "(J)Ljava/lang/Long;");
    r.floatOf = env.GetStaticMethodID(r.boxFloat, "valueOf", "(F)Ljava/lang/Float;");
    r.toString = env.GetMethodID(r.objectClass, "toString", "()Ljava/lang/String;");
    r.getClass = env.GetMethodID(r.objectClass, "getClass", "()Ljava/lang/Class;");
    // The number of entries must match the size of the primitives array, as the loop below fills
    // it by position.
    const std::pair<const char*, Primitive> boxes[] = {
        {"java/lang/Boolean", Primitive::Boolean}, {"java/lang/Byte", Primitive::Byte},
        {"java/lang/Character", Primitive::Char},  {"java/lang/Short", Primitive::Short},
        {"java/lang/Integer", Primitive::Int},     {"java/lang/Long", Primitive::Long},
        {"java/lang/Float", Primitive::Float},     {"java/lang/Double", Primitive::Double},
        {"java/lang/Void", Primitive::Void}};
    int i = 0;
    for (const auto& [box, kind] : boxes) {
      jclass boxClass = env.FindClass(box);
      // FindClass cannot name a primitive type, but each box class exposes it in its TYPE field:
      // Integer.TYPE is the class object for int.
      jfieldID typeField = env.GetStaticFieldID(boxClass, "TYPE", "Ljava/lang/Class;");
      jobject type = env.GetStaticObjectField(boxClass, typeField);
      r.primitives[i++] = {static_cast<jclass>(env.NewGlobalRef(type)), kind};
    }
    ThrowPending(env);
    return r;
  }();
  return reflection;
}

// Compares with IsSameObject because two different handles can refer to the same class. A type
// that matches no entry is a reference type.
Primitive PrimitiveOf(JNIEnv& env, const Reflection& r, jclass type) {
  for (const auto& primitive : r.primitives)
    if (env.IsSameObject(type, primitive.type)) return primitive.kind;
  return Primitive::None;
}

// Gives the name as Class.getName spells it, so a nested class has a '$' and an int array is "[I".
std::string ClassNameOf(JNIEnv& env, const Reflection& r, jclass type) {
  auto name = static_cast<jstring>(env.CallObjectMethod(type, r.getName));
  ThrowPending(env);
  return ToUtf8(env, name);
}

// Widening order of the primitives an argument can be widened to.
int WideningRank(Primitive p) {
  switch (p) {
    case Primitive::Int: return 1;
    case Primitive::Long: return 2;
    case Primitive::Float: return 3;
    case Primitive::Double: return 4;
    // Boolean, byte, char and short get 0, which Accepts reads as taking no part in widening.
    default: return 0;
  }
}

// The type is a local reference, valid only inside the caller's local frame.
struct Parameter {
  jclass type;
  Primitive primitive;
};

// Whether a parameter of that type accepts the argument (widening and boxing as reflection allows).
bool Accepts(JNIEnv& env, const Reflection& r, const Parameter& p, const JavaArg& argument) {
  const auto& v = argument.Value();
  const bool reference = p.primitive == Primitive::None;
  // Tests the box class against the parameter type, so an int argument fits Integer and also
  // Number or Object. A primitive parameter never passes this test.
  auto boxFits = [&](jclass box) { return reference && env.IsAssignableFrom(box, p.type); };
  // An int (rank 1) fits int, long, float and double. It does not fit short, whose rank 0 is not
  // above 1. A type of rank 0 would fit only itself.
  auto widensFrom = [&](Primitive from) {
    return p.primitive == from || (WideningRank(from) != 0 && WideningRank(p.primitive) > WideningRank(from));
  };
  // Null fits every reference parameter and no primitive one.
  if (std::holds_alternative<std::monostate>(v)) return reference;
  if (std::holds_alternative<std::string>(v)) return boxFits(r.stringClass);
  if (std::holds_alternative<float>(v)) return widensFrom(Primitive::Float) || boxFits(r.boxFloat);
  // A flag never widens, so only boolean itself or a type that can hold a Boolean accepts it.
  if (std::holds_alternative<bool>(v)) return p.primitive == Primitive::Boolean || boxFits(r.boxBoolean);
  if (std::holds_alternative<std::int32_t>(v)) return widensFrom(Primitive::Int) || boxFits(r.boxInteger);
  if (std::holds_alternative<std::int64_t>(v)) return widensFrom(Primitive::Long) || boxFits(r.boxLong);
  const JavaObject* object = std::get<const JavaObject*>(v);
  // An empty proxy is treated as null, so it has no class to test.
  if (object->IsNull()) return reference;
  return reference && env.IsInstanceOf(static_cast<jobject>(object->Handle()), p.type);
}

// Whether parameter a is at least as specific as parameter b.
bool AtLeastAsSpecific(JNIEnv& env, const Parameter& a, const Parameter& b) {
  // The narrower primitive wins: for an int argument, f(int) beats f(long), which beats f(double).
  if (a.primitive != Primitive::None && b.primitive != Primitive::None)
    return a.primitive == b.primitive || WideningRank(a.primitive) < WideningRank(b.primitive);
  // Here exactly one of the two is primitive, and the primitive one wins: f(int) is preferred to
  // f(Integer) or f(Object).
  if (a.primitive != Primitive::None || b.primitive != Primitive::None) return a.primitive != Primitive::None;
  // JNI takes the narrower type first, so this holds when a can be passed where b is expected:
  // String is more specific than Object, not the reverse.
  return env.IsAssignableFrom(a.type, b.type);
}

// The method reference must stay alive until Invoke has turned it into a method ID, so rejected
// methods are released but candidates are not.
struct Candidate {
  jobject method;
  std::vector<Parameter> parameters;
};

// Names the argument's type for error messages. An object is named by its runtime class, which
// takes a JNI call of its own.
std::string Describe(const JavaArg& argument) {
  const auto& v = argument.Value();
  if (std::holds_alternative<std::monostate>(v)) return "null";
  if (std::holds_alternative<std::string>(v)) return "java.lang.String";
  if (std::holds_alternative<float>(v)) return "float";
  if (std::holds_alternative<bool>(v)) return "boolean";
  if (std::holds_alternative<std::int32_t>(v)) return "int";
  if (std::holds_alternative<std::int64_t>(v)) return "long";
  const JavaObject* object = std::get<const JavaObject*>(v);
  return object->IsNull() ? "null" : object->ClassName();
}

// Builds text such as "a.B.run(int, null)" from the arguments passed, not from the parameters of a
// declared method.
std::string Signature(std::string_view owner, std::string_view method, const JavaArg* arguments, std::size_t count) {
  std::string text = std::string(owner) + "." + std::string(method) + "(";
  for (std::size_t i = 0; i < count; ++i) text += (i ? ", " : "") + Describe(arguments[i]);
  return text + ")";
}

// Expects an argument that Accepts has already allowed for this parameter. String and box results
// are local references, so the caller's frame must stay open until the value has been used.
jvalue ToJava(JNIEnv& env, const Reflection& r, const Parameter& p, const JavaArg& argument) {
  jvalue out{};
  const auto& v = argument.Value();
  // A jvalue is a union, and the callee reads the member of its declared type. An int 5 passed to
  // a double parameter must therefore be stored as 5.0 in d; storing it in i would leave the wrong
  // bits.
  auto number = [&](auto value) {
    switch (p.primitive) {
      case Primitive::Int: out.i = static_cast<jint>(value); break;
      case Primitive::Long: out.j = static_cast<jlong>(value); break;
      case Primitive::Float: out.f = static_cast<jfloat>(value); break;
      case Primitive::Double: out.d = static_cast<jdouble>(value); break;
      default: break;
    }
  };
  const bool reference = p.primitive == Primitive::None;
  if (std::holds_alternative<std::monostate>(v)) {
    out.l = nullptr;
  } else if (const auto* text = std::get_if<std::string>(&v)) {
    out.l = NewJavaString(env, *text);
  } else if (const auto* f = std::get_if<float>(&v)) {
    if (reference)
      out.l = env.CallStaticObjectMethod(r.boxFloat, r.floatOf, static_cast<jfloat>(*f));
    else
      number(*f);
  } else if (const auto* b = std::get_if<bool>(&v)) {
    if (reference)
      out.l = env.CallStaticObjectMethod(r.boxBoolean, r.booleanOf, static_cast<jboolean>(*b));
    else
      out.z = *b ? JNI_TRUE : JNI_FALSE;
  } else if (const auto* i = std::get_if<std::int32_t>(&v)) {
    if (reference)
      out.l = env.CallStaticObjectMethod(r.boxInteger, r.integerOf, static_cast<jint>(*i));
    else
      number(*i);
  } else if (const auto* l = std::get_if<std::int64_t>(&v)) {
    if (reference)
      out.l = env.CallStaticObjectMethod(r.boxLong, r.longOf, static_cast<jlong>(*l));
    else
      number(*l);
  } else {
    out.l = static_cast<jobject>(std::get<const JavaObject*>(v)->Handle());
  }
  // Creating a string or a box can raise a Java exception, which has to be taken up before the
  // next JNI call.
  ThrowPending(env);
  return out;
}

// Raised only once the Java value is at hand. In Invoke the method has already run by then, so its
// side effects stand.
[[noreturn]] void WrongResult(std::string_view what, std::string_view returned) {
  throw JavaError("java.lang.ClassCastException", "java.lang.ClassCastException: " + std::string(what) + " returns " +
                                                      std::string(returned) +
                                                      ", which the caller cannot take as it asked");
}

// Converts an object result to what the caller asked for.
Result FromObject(JNIEnv& env, const Reflection& r, jobject value, ResultKind kind, std::string_view what) {
  // A caller that asks for Void gets an empty result and the object is ignored.
  Result result;
  switch (kind) {
    case ResultKind::Void: break;
    case ResultKind::Object:
      if (value != nullptr) {
        // The value is a local reference that ends with the frame, so the proxy gets a global one
        // of its own.
        result.value = JavaObject::Adopt(env.NewGlobalRef(value));
      } else {
        result.value = JavaObject();
      }
      break;
    case ResultKind::Text:
      if (value == nullptr) {
        // A null text is an optional without a value, which keeps it apart from an empty string.
        result.value = std::optional<std::string>();
      } else if (env.IsInstanceOf(value, r.stringClass)) {
        result.value = std::optional<std::string>(ToUtf8(env, static_cast<jstring>(value)));
      } else {
        // There is no implicit toString: only a real String counts as text.
        WrongResult(what, "an object that is not a text");
      }
      break;
    // Boxes are not unwrapped, so a method returning Integer cannot be read as Int.
    default: WrongResult(what, "an object");
  }
  return result;
}

// Stores a primitive result of type `p` as the kind the caller asked for.
template <class T>
Result FromPrimitive(Primitive p, T value, ResultKind kind, std::string_view what) {
  // All the cases compile for every T, hence the casts; the tests on p decide which of them may
  // run. Widening is allowed where Java allows it: a char 'A' read as Int gives 65, and a long may
  // be read as Float with a loss of precision. Narrowing is refused, so a long read as Int throws
  // even when its value would fit.
  Result result;
  const bool integral = p == Primitive::Int || p == Primitive::Short || p == Primitive::Byte || p == Primitive::Char;
  switch (kind) {
    case ResultKind::Void: break;
    case ResultKind::Bool:
      if (p != Primitive::Boolean) WrongResult(what, "a value that is not a flag");
      result.value = static_cast<bool>(value);
      break;
    case ResultKind::Int:
      if (!integral) WrongResult(what, "a value that is not an int");
      result.value = static_cast<std::int32_t>(value);
      break;
    case ResultKind::Long:
      if (!integral && p != Primitive::Long) WrongResult(what, "a value that is not a long");
      result.value = static_cast<std::int64_t>(value);
      break;
    case ResultKind::Float:
      if (p == Primitive::Boolean || p == Primitive::Double) WrongResult(what, "a value that is not a float");
      result.value = static_cast<float>(value);
      break;
    case ResultKind::Double:
      if (p == Primitive::Boolean) WrongResult(what, "a flag");
      result.value = static_cast<double>(value);
      break;
    default: WrongResult(what, "a primitive value");
  }
  return result;
}

}  // namespace

// Resolves the overload afresh on each call, then converts the arguments, runs the method and
// converts its result. The target is used only for instance calls and classRef only for static
// ones. No match raises NoSuchMethodException, and several matches without a best one raise
// AmbiguousMatchError.
Result Invoke(Handle target, Handle classRef, bool isStatic, std::string_view method, const JavaArg* arguments,
              std::size_t count, ResultKind kind) {
  JNIEnv& env = Env();
  const Reflection& r = Reflect(env);
  // The room asked for grows with the argument count, since parameter types and converted
  // arguments take local references too.
  LocalFrame frame(env, static_cast<jint>(64 + 4 * count));
  auto self = static_cast<jobject>(target);
  // An instance call searches the object's runtime class, so methods declared by a subclass are
  // found as well.
  jclass type = isStatic ? static_cast<jclass>(classRef) : static_cast<jclass>(env.CallObjectMethod(self, r.getClass));
  ThrowPending(env);
  const std::string owner = ClassNameOf(env, r, type);

  // getMethods returns public methods only, inherited ones included.
  auto methods = static_cast<jobjectArray>(env.CallObjectMethod(type, r.getMethods));
  ThrowPending(env);
  std::vector<Candidate> candidates;
  const jsize total = env.GetArrayLength(methods);
  for (jsize m = 0; m < total; ++m) {
    jobject candidate = env.GetObjectArrayElement(methods, m);
    auto name = static_cast<jstring>(env.CallObjectMethod(candidate, r.methodName));
    const jint modifiers = env.CallIntMethod(candidate, r.methodModifiers);
    const bool bridge = env.CallBooleanMethod(candidate, r.methodIsBridge);
    ThrowPending(env);
    // Bridge methods are compiler-made doubles of a real method, such as compareTo(Object) beside
    // compareTo(T), and would compete with it. The static test cuts both ways: an instance call
    // does not see static methods either.
    if (bridge || ((modifiers & kStatic) != 0) != isStatic || ToUtf8(env, name) != method) {
      // A class can have a great many methods, so the references of those passed over are released
      // at once rather than piling up in the frame.
      env.DeleteLocalRef(name);
      env.DeleteLocalRef(candidate);
      continue;
    }
    env.DeleteLocalRef(name);
    auto types = static_cast<jobjectArray>(env.CallObjectMethod(candidate, r.methodParameters));
    ThrowPending(env);
    // A varargs method counts its array as one parameter, so loose trailing arguments do not match
    // it.
    if (static_cast<std::size_t>(env.GetArrayLength(types)) != count) continue;
    Candidate c{candidate, {}};
    bool fits = true;
    for (std::size_t i = 0; i < count && fits; ++i) {
      auto parameterType = static_cast<jclass>(env.GetObjectArrayElement(types, static_cast<jsize>(i)));
      c.parameters.push_back({parameterType, PrimitiveOf(env, r, parameterType)});
      // The first parameter that refuses its argument ends the loop, so only a candidate that fits
      // has a complete parameter list.
      fits = Accepts(env, r, c.parameters.back(), arguments[i]);
    }
    if (fits) candidates.push_back(std::move(c));
  }
  if (candidates.empty())
    throw JavaError("java.lang.NoSuchMethodException",
                    "java.lang.NoSuchMethodException: " + Signature(owner, method, arguments, count));

  // The most specific candidate: at least as specific as every other in each parameter.
  const Candidate* chosen = nullptr;
  // Each candidate is also compared with itself, which always passes. For two int arguments,
  // f(int, long) and f(long, int) each lose on one parameter, so neither is chosen. With no
  // arguments there is nothing to compare and the first candidate is taken.
  for (const auto& a : candidates) {
    bool best = true;
    for (const auto& b : candidates)
      for (std::size_t i = 0; i < count && best; ++i) best = AtLeastAsSpecific(env, a.parameters[i], b.parameters[i]);
    if (best) {
      chosen = &a;
      break;
    }
  }
  if (chosen == nullptr)
    throw AmbiguousMatchError("Ambiguous match found for " + Signature(owner, method, arguments, count) + ".");

  // The values follow the chosen method's parameters, so the same argument may be widened for one
  // overload and boxed for another.
  std::vector<jvalue> values;
  values.reserve(count);
  for (std::size_t i = 0; i < count; ++i) values.push_back(ToJava(env, r, chosen->parameters[i], arguments[i]));
  jmethodID id = env.FromReflectedMethod(chosen->method);
  auto returnType = static_cast<jclass>(env.CallObjectMethod(chosen->method, r.methodReturn));
  ThrowPending(env);
  // JNI has a separate call for each result type, and it must match what the method declares. The
  // switch below therefore follows the method's return type, and kind matters only when the value
  // is converted.
  const Primitive returns = PrimitiveOf(env, r, returnType);
  const std::string what = owner + "." + std::string(method);
  const jvalue* a = values.data();

  // One JNI call per result type, static or on the object.
#define TESSERA_JAVA_CALL(Type) \
  (isStatic ? env.CallStatic##Type##MethodA(type, id, a) : env.Call##Type##MethodA(self, id, a))
  switch (returns) {
    case Primitive::Void:
      TESSERA_JAVA_CALL(Void);
      // The exception check comes straight after the call, here and in each case below, because a
      // returned value means nothing while an exception is pending.
      ThrowPending(env);
      // A method that returns nothing satisfies only a caller that asked for nothing.
      if (kind != ResultKind::Void) WrongResult(what, "nothing");
      return {};
    case Primitive::Boolean: {
      const jboolean value = TESSERA_JAVA_CALL(Boolean);
      ThrowPending(env);
      return FromPrimitive(returns, value, kind, what);
    }
    case Primitive::Byte: {
      const jbyte value = TESSERA_JAVA_CALL(Byte);
      ThrowPending(env);
      return FromPrimitive(returns, value, kind, what);
    }
    case Primitive::Char: {
      const jchar value = TESSERA_JAVA_CALL(Char);
      ThrowPending(env);
      return FromPrimitive(returns, value, kind, what);
    }
    case Primitive::Short: {
      const jshort value = TESSERA_JAVA_CALL(Short);
      ThrowPending(env);
      return FromPrimitive(returns, value, kind, what);
    }
    case Primitive::Int: {
      const jint value = TESSERA_JAVA_CALL(Int);
      ThrowPending(env);
      return FromPrimitive(returns, value, kind, what);
    }
    case Primitive::Long: {
      const jlong value = TESSERA_JAVA_CALL(Long);
      ThrowPending(env);
      return FromPrimitive(returns, value, kind, what);
    }
    case Primitive::Float: {
      const jfloat value = TESSERA_JAVA_CALL(Float);
      ThrowPending(env);
      return FromPrimitive(returns, value, kind, what);
    }
    case Primitive::Double: {
      const jdouble value = TESSERA_JAVA_CALL(Double);
      ThrowPending(env);
      return FromPrimitive(returns, value, kind, what);
    }
    case Primitive::None: {
      jobject value = TESSERA_JAVA_CALL(Object);
      ThrowPending(env);
      return FromObject(env, r, value, kind, what);
    }
  }
#undef TESSERA_JAVA_CALL
  return {};
}

namespace {
// The public static field of that name, with its type; a `JavaError` when there is none.
struct StaticField {
  // The ID stays usable while the class is loaded, but the type is a local reference, so this must
  // not outlive the frame it was found in.
  jfieldID id;
  Parameter type;
  bool isFinal;
  std::string what;
};

// Opens no frame of its own, because the field type it returns has to live on in the caller's.
StaticField FindStaticField(JNIEnv& env, const Reflection& r, jclass type, std::string_view name) {
  jstring fieldName = NewJavaString(env, name);
  jobject field = env.CallObjectMethod(type, r.getField, fieldName);
  // getField raises NoSuchFieldException for a missing or non-public field, and this passes it on.
  ThrowPending(env);
  const jint modifiers = env.CallIntMethod(field, r.fieldModifiers);
  auto fieldType = static_cast<jclass>(env.CallObjectMethod(field, r.fieldType));
  ThrowPending(env);
  std::string what = ClassNameOf(env, r, type) + "." + std::string(name);
  // getField finds instance fields too, and their IDs must not be given to the static accessors.
  if ((modifiers & kStatic) == 0)
    throw JavaError("java.lang.NoSuchFieldException", "java.lang.NoSuchFieldException: " + what + " is not static");
  return {env.FromReflectedField(field),
          {fieldType, PrimitiveOf(env, r, fieldType)},
          (modifiers & kFinal) != 0,
          std::move(what)};
}
}  // namespace

// Reads with the accessor of the field's declared type, then converts by the same rules as a
// method result: an int field may be read as Long, but a long field not as Int.
Result GetStaticField(Handle classRef, std::string_view field, ResultKind kind) {
  JNIEnv& env = Env();
  const Reflection& r = Reflect(env);
  LocalFrame frame(env);
  auto type = static_cast<jclass>(classRef);
  const StaticField f = FindStaticField(env, r, type, field);
  switch (f.type.primitive) {
    case Primitive::Boolean:
      return FromPrimitive(f.type.primitive, env.GetStaticBooleanField(type, f.id), kind, f.what);
    case Primitive::Byte: return FromPrimitive(f.type.primitive, env.GetStaticByteField(type, f.id), kind, f.what);
    case Primitive::Char: return FromPrimitive(f.type.primitive, env.GetStaticCharField(type, f.id), kind, f.what);
    case Primitive::Short: return FromPrimitive(f.type.primitive, env.GetStaticShortField(type, f.id), kind, f.what);
    case Primitive::Int: return FromPrimitive(f.type.primitive, env.GetStaticIntField(type, f.id), kind, f.what);
    case Primitive::Long: return FromPrimitive(f.type.primitive, env.GetStaticLongField(type, f.id), kind, f.what);
    case Primitive::Float: return FromPrimitive(f.type.primitive, env.GetStaticFloatField(type, f.id), kind, f.what);
    case Primitive::Double: return FromPrimitive(f.type.primitive, env.GetStaticDoubleField(type, f.id), kind, f.what);
    // No field can be declared void; the case only completes the switch.
    case Primitive::Void: break;
    case Primitive::None: return FromObject(env, r, env.GetStaticObjectField(type, f.id), kind, f.what);
  }
  return {};
}

}  // namespace detail

using detail::Env;
using detail::LocalFrame;

JavaObject& JavaObject::operator=(JavaObject&& other) noexcept {
  // Without this test a self-assignment would dispose of the very reference it is meant to keep.
  if (this != &other) {
    Dispose();
    ref_ = std::exchange(other.ref_, nullptr);
  }
  return *this;
}

// Takes ownership of a global reference, so the caller must not delete it. Null gives an empty
// proxy that is not counted, matching the early return in Dispose.
JavaObject JavaObject::Adopt(detail::Handle globalRef) noexcept {
  JavaObject object;
  object.ref_ = globalRef;
  if (globalRef != nullptr) ++detail::liveProxies;
  return object;
}

void JavaObject::Dispose() noexcept {
  // An empty proxy was never counted, so it must not lower the count.
  if (ref_ == nullptr) return;
  try {
    Env().DeleteGlobalRef(static_cast<jobject>(std::exchange(ref_, nullptr)));
  } catch (...) {  // no VM to give it back to: nothing is held
  }
  --detail::liveProxies;
}

std::string JavaObject::ClassName() const {
  // An empty proxy has no class to name, so this throws, whereas ToString answers "null".
  if (ref_ == nullptr) throw NullReferenceError();
  JNIEnv& env = Env();
  const auto& r = detail::Reflect(env);
  LocalFrame frame(env);
  auto type = static_cast<jclass>(env.CallObjectMethod(static_cast<jobject>(ref_), r.getClass));
  detail::ThrowPending(env);
  return detail::ClassNameOf(env, r, type);
}

std::string JavaObject::ToString() const {
  if (ref_ == nullptr) return "null";
  JNIEnv& env = Env();
  const auto& r = detail::Reflect(env);
  LocalFrame frame(env);
  auto text = static_cast<jstring>(env.CallObjectMethod(static_cast<jobject>(ref_), r.toString));
  detail::ThrowPending(env);
  // A Java toString may itself return null, which reads the same as an empty proxy.
  return text == nullptr ? "null" : detail::ToUtf8(env, text);
}

JavaClass::JavaClass(std::string_view fullName) : name_(fullName) {
  JNIEnv& env = Env();
  LocalFrame frame(env);
  jclass found = detail::LoadClass(env, fullName);
  // The frame ends with the constructor, so the class is kept by a global reference. The count
  // rises only after the load has succeeded.
  ref_ = env.NewGlobalRef(found);
  ++detail::liveProxies;
}

JavaClass& JavaClass::operator=(JavaClass&& other) noexcept {
  if (this != &other) {
    Dispose();
    // The reference moves with its name, and the live count stays as it is because no reference is
    // created.
    ref_ = std::exchange(other.ref_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

void JavaClass::Dispose() noexcept {
  if (ref_ == nullptr) return;
  try {
    Env().DeleteGlobalRef(static_cast<jobject>(std::exchange(ref_, nullptr)));
  } catch (...) {  // no VM to give it back to: nothing is held
  }
  --detail::liveProxies;
}

// Checks everything before writing: the class reference, that the field exists and is static, that
// it is not final, and that its type accepts the value.
void JavaClass::SetStatic(std::string_view field, const JavaArg& value) const {
  if (ref_ == nullptr) throw NullReferenceError();
  JNIEnv& env = Env();
  const auto& r = detail::Reflect(env);
  LocalFrame frame(env);
  auto type = static_cast<jclass>(ref_);
  const auto f = detail::FindStaticField(env, r, type, field);
  if (f.isFinal)
    throw JavaError("java.lang.IllegalAccessException",
                    "java.lang.IllegalAccessException: cannot set final field " + f.what);
  // The JNI setters do not check the value against the field, so a mismatch has to be refused
  // here. The rules are those for arguments: an int may be stored in a long field, but a long not
  // in an int field.
  if (!detail::Accepts(env, r, f.type, value))
    throw JavaError("java.lang.IllegalArgumentException",
                    "java.lang.IllegalArgumentException: cannot set " + f.what + " to " + detail::Describe(value));
  const jvalue v = detail::ToJava(env, r, f.type, value);
  using detail::Primitive;
  // ToJava filled the union member that matches the field's type, so each case must read that same
  // member.
  switch (f.type.primitive) {
    case Primitive::Boolean: env.SetStaticBooleanField(type, f.id, v.z); break;
    case Primitive::Int: env.SetStaticIntField(type, f.id, v.i); break;
    case Primitive::Long: env.SetStaticLongField(type, f.id, v.j); break;
    case Primitive::Float: env.SetStaticFloatField(type, f.id, v.f); break;
    case Primitive::Double: env.SetStaticDoubleField(type, f.id, v.d); break;
    case Primitive::None: env.SetStaticObjectField(type, f.id, v.l); break;
    default: break;  // no argument widens to byte, char or short: Accepts refused it
  }
  detail::ThrowPending(env);
}

// A snapshot only: other threads may create or dispose of proxies right after the load.
std::size_t LiveProxyCount() noexcept { return detail::liveProxies.load(); }

bool IsRunning() noexcept { return detail::VmRunning(); }

}  // namespace engine::java
