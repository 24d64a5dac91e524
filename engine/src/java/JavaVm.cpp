/*
 * Gives native code a usable JNI environment on whichever thread asks, and converts strings,
 * classes and exceptions between the two sides. Env gets the VM from Vm and passes it to EnvOf,
 * which attaches the thread if needed. On Android the VM arrives through JNI_OnLoad; elsewhere the
 * first call to Vm adopts a VM already in the process or creates one. Both paths cache the class
 * loader before they publish the VM pointer, and LoadClass relies on that order. Java exceptions
 * leave through ThrowPending as C++ ones.
 */
#include "JavaVm.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/java/JavaBridge.h"

namespace engine::java::detail {
namespace {

constexpr jint kJniVersion = JNI_VERSION_1_8;

// Stored only after classLoader and loadClass are set, so a thread that reads a non-null pointer
// here may use both without a lock.
std::atomic<JavaVM*> vm{nullptr};
jobject classLoader = nullptr;  // global
jmethodID loadClass = nullptr;
std::mutex startMutex;

// Detaches a thread that the bridge attached, when the thread ends.
struct AttachedThread {
  // Stays false on threads that Java itself attached; detaching those would pull the environment
  // from under running Java code.
  bool attached = false;
  ~AttachedThread() {
    if (JavaVM* theVm = vm.load(); attached && theVm != nullptr) theVm->DetachCurrentThread();
  }
};
thread_local AttachedThread attachedThread;

JNIEnv& EnvOf(JavaVM& theVm);

// On Linux the initial thread's id equals the process id.
bool IsInitialThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

void CacheClassLoader(JNIEnv& env, jobject loader) {
  // A global reference outlives the local frame and is valid on every thread; the local one passed
  // in is neither.
  classLoader = env.NewGlobalRef(loader);
  jclass loaderClass = env.FindClass("java/lang/ClassLoader");
  loadClass = env.GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
  env.DeleteLocalRef(loaderClass);
}

#if defined(__ANDROID__)

// The app's VM hands itself to the engine library when Java loads it.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* appVm, void*) {
  JNIEnv* env = nullptr;
  if (appVm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK) return JNI_ERR;
  // Threads attached from native code get the system class loader, which does not see the app's
  // classes; the loader of the player class, found here on a Java thread, does.
  jclass player = env->FindClass("com/tessera/player/TesseraPlayer");
  if (player == nullptr) {
    env->ExceptionClear();
    // Returning JNI_ERR makes Java's load of the library fail.
    return JNI_ERR;
  }
  jclass classClass = env->FindClass("java/lang/Class");
  jmethodID getLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
  jobject loader = env->CallObjectMethod(player, getLoader);
  CacheClassLoader(*env, loader);
  RegisterPlayerNatives(*env, player);
  vm.store(appVm);
  return kJniVersion;
}

JavaVM& Vm() {
  JavaVM* theVm = vm.load();
  if (theVm == nullptr)
    throw JavaError("java.lang.IllegalStateException", "The app's Java VM has not loaded the engine.");
  return *theVm;
}

#else

using CreateJavaVm = jint (*)(JavaVM**, void**, void*);

/// The stand-ins' jar, beside this library as the kit lays it out (no build-tree path compiled in).
std::string JavaClassPath() {
  Dl_info info{};
  // The address of a variable in this library leads dladdr to the library's own file.
  if (dladdr(&vm, &info) == 0 || info.dli_fname == nullptr)
    throw NotFoundError("The engine library cannot tell where it was loaded from.");
  std::error_code error;
  std::filesystem::path library = std::filesystem::canonical(info.dli_fname, error);
  if (error) library = info.dli_fname;
  return (library.parent_path() / TESSERA_JAVA_JAR_FROM_LIBRARY).lexically_normal().string();
}

using GetCreatedJavaVms = jint (*)(JavaVM**, jsize, jsize*);

JavaVM& StartVm() {
  void* library = dlopen(TESSERA_JVM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) throw NotFoundError(std::string("Cannot open the Java VM: ") + dlerror());
  auto create = reinterpret_cast<CreateJavaVm>(dlsym(library, "JNI_CreateJavaVM"));
  auto created = reinterpret_cast<GetCreatedJavaVms>(dlsym(library, "JNI_GetCreatedJavaVMs"));
  if (create == nullptr || created == nullptr) throw NotFoundError("The Java VM library lacks its entry points.");

  JNIEnv* env = nullptr;
  JavaVM* existing = nullptr;
  JavaVM* started = nullptr;
  jsize count = 0;
  if (created(&existing, 1, &count) == JNI_OK && count == 1) {
    started = existing;
    env = &EnvOf(*existing);  // a host that is itself a Java program
  } else {
    // JavaVMOption holds a bare pointer, so this string must live until the VM has been created.
    std::string classPath = "-Djava.class.path=" + JavaClassPath();
    std::vector<JavaVMOption> options;
    for (const char* option : {classPath.c_str(),
                               "-Xrs",                     // the host keeps its own signals
                               "-XX:-UsePerfData",         // no shared-memory files under /tmp
                               "-XX:TieredStopAtLevel=1",  // starts fast; the calls are few
                               "-XX:+UseSerialGC", "-Xmx128m"})
      options.push_back(JavaVMOption{const_cast<char*>(option), nullptr});
    JavaVMInitArgs args{};
    args.version = kJniVersion;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    // An option the VM does not know makes the start fail instead of being skipped.
    args.ignoreUnrecognized = JNI_FALSE;
    if (const jint rc = create(&started, reinterpret_cast<void**>(&env), &args); rc != JNI_OK)
      throw JavaError("java.lang.InternalError", "The Java VM did not start (" + std::to_string(rc) + ").");
    // The creating thread is attached by the VM; like any other it detaches when it ends, except the
    // process's initial thread, which lives as long as the VM.
    if (!IsInitialThread()) attachedThread.attached = true;
  }

  LocalFrame frame(*env);
  jclass loaderClass = env->FindClass("java/lang/ClassLoader");
  jmethodID system = env->GetStaticMethodID(loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
  jobject loader = env->CallStaticObjectMethod(loaderClass, system);
  ThrowPending(*env);
  CacheClassLoader(*env, loader);
  // If a step above throws, the pointer stays null and the next call to Vm tries again; a VM
  // created by then is found through JNI_GetCreatedJavaVMs.
  vm.store(started);

  jstring playerName = NewJavaString(*env, kPlayerClassName);
  auto player = static_cast<jclass>(env->CallObjectMethod(classLoader, loadClass, playerName));
  if (player == nullptr)
    env->ExceptionClear();  // no player class on the class path: Java simply sends no messages
  else
    RegisterPlayerNatives(*env, player);
  return *started;
}

JavaVM& Vm() {
  if (JavaVM* theVm = vm.load()) return *theVm;
  std::lock_guard lock(startMutex);
  // Checked again under the lock, since another thread may have started the VM while this one
  // waited. StartVm uses EnvOf, not Env, which would come back here and lock the mutex twice.
  if (vm.load() == nullptr) StartVm();
  return *vm.load();
}

#endif

}  // namespace

bool VmRunning() noexcept { return vm.load() != nullptr; }

JNIEnv& Env() { return EnvOf(Vm()); }

namespace {
JNIEnv& EnvOf(JavaVM& theVm) {
  JNIEnv* env = nullptr;
  const jint rc = theVm.GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
  if (rc == JNI_OK) return *env;
  if (rc != JNI_EDETACHED) throw JavaError("java.lang.InternalError", "No JNI environment for this thread.");
  JavaVMAttachArgs args{kJniVersion, const_cast<char*>("tessera-native"), nullptr};
#if defined(__ANDROID__)
  if (theVm.AttachCurrentThread(&env, &args) != JNI_OK)
#else
  if (theVm.AttachCurrentThread(reinterpret_cast<void**>(&env), &args) != JNI_OK)
#endif
    throw JavaError("java.lang.InternalError", "Cannot attach this thread to the Java VM.");
  // Touching the thread-local object also arranges for its destructor to run when the thread ends.
  attachedThread.attached = true;
  return *env;
}
}  // namespace

jobject AppClassLoader() {
  // Called for its effects: the VM is up and the loader cached before the pointer is read.
  Env();
  return classLoader;
}

void ThrowPending(JNIEnv& env) {
  if (!env.ExceptionCheck()) return;
  jthrowable thrown = env.ExceptionOccurred();
  // Cleared first, because the lookups and calls below are not allowed while an exception is
  // pending.
  env.ExceptionClear();
  LocalFrame frame(env);
  std::string className = "java.lang.Throwable";
  std::string text = className;
  jclass objectClass = env.FindClass("java/lang/Object");
  jclass classClass = env.FindClass("java/lang/Class");
  jmethodID toString = env.GetMethodID(objectClass, "toString", "()Ljava/lang/String;");
  jmethodID getClass = env.GetMethodID(objectClass, "getClass", "()Ljava/lang/Class;");
  jmethodID getName = env.GetMethodID(classClass, "getName", "()Ljava/lang/String;");
  // If toString itself throws or returns null, the default text stays.
  if (auto described = static_cast<jstring>(env.CallObjectMethod(thrown, toString)); described && !env.ExceptionCheck())
    text = ToUtf8(env, described);
  env.ExceptionClear();
  if (jobject type = env.CallObjectMethod(thrown, getClass); type && !env.ExceptionCheck()) {
    if (auto name = static_cast<jstring>(env.CallObjectMethod(type, getName)); name && !env.ExceptionCheck())
      className = ToUtf8(env, name);
  }
  env.ExceptionClear();
  // This reference was made before the frame was pushed, so popping the frame would not free it.
  env.DeleteLocalRef(thrown);
  throw JavaError(className, text);
}

jstring NewJavaString(JNIEnv& env, std::string_view utf8) {
  std::u16string units;
  // Enough for any input: no byte yields more than one unit, and four-byte sequences yield two.
  units.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    // The default for a byte that cannot start a sequence, such as 0x80 or 0xC0: one U+FFFD, one
    // byte consumed.
    char32_t point = 0xFFFD;
    std::size_t length = 1;
    if (lead < 0x80) {
      point = lead;
    } else {
      std::size_t need = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
      // Leads from 0xF5 up also pass the test for three bytes above, but start no valid sequence.
      if (lead >= 0xF5) need = 0;
      // Keeps the lead's payload bits. For E2 82 AC that is 2, then 2·64 + 2 = 130, then 130·64 +
      // 44 = 8364, U+20AC.
      char32_t value = need == 4 ? lead & 0x07u : need == 3 ? lead & 0x0Fu : lead & 0x1Fu;
      std::size_t j = 1;
      for (; need != 0 && j < need && i + j < size && (bytes[i + j] & 0xC0) == 0x80; ++j)
        value = (value << 6) | (bytes[i + j] & 0x3Fu);
      if (need != 0 && j == need) {
        // Two-byte forms need no check, as leads 0xC0 and 0xC1 were refused. A complete but bad
        // sequence such as E0 80 80 becomes a single U+FFFD.
        const bool overlong = (need == 3 && value < 0x800) || (need == 4 && value < 0x10000);
        const bool invalid = value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF);
        if (!overlong && !invalid) point = value;
        length = need;
      } else if (need != 0) {
        length = j;  // a truncated sequence is one replacement character
      }
    }
    // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and
    // lower ten bits 0x200 give DE00.
    if (point >= 0x10000) {
      point -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(point));
    }
    i += length;
  }
  jstring text = env.NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
  ThrowPending(env);
  return text;
}

// The text must not be null; callers here test for that first. GetStringRegion copies, so there is
// nothing to release.
std::string ToUtf8(JNIEnv& env, jstring text) {
  const jsize length = env.GetStringLength(text);
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  env.GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t point = units[i];
    // A high surrogate followed by a low one is joined, and the low one skipped: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (point >= 0xD800 && point <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
      point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
    else if (point >= 0xD800 && point <= 0xDFFF)
      point = 0xFFFD;  // a lone surrogate
    if (point < 0x80) {
      out.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (point >> 6)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
      // U+20AC, for example, becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (point >> 12)));
      out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (point >> 18)));
      out.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
  }
  return out;
}

jclass LoadClass(JNIEnv& env, std::string_view fullName) {
  AppClassLoader();
  jstring name = NewJavaString(env, fullName);
  // loadClass takes dotted names such as java.lang.String, where FindClass takes slashes. The
  // result is a local reference, valid only on this thread.
  auto found = static_cast<jclass>(env.CallObjectMethod(classLoader, loadClass, name));
  // DeleteLocalRef is permitted with an exception pending, so the name is freed before
  // ThrowPending may throw.
  env.DeleteLocalRef(name);
  ThrowPending(env);
  return found;
}

LocalFrame::LocalFrame(JNIEnv& env, jint capacity) : env_(env), pushed_(env.PushLocalFrame(capacity) == JNI_OK) {
  // Without a frame the scope still runs; its references then fall to the enclosing frame.
  if (!pushed_) env.ExceptionClear();
}

LocalFrame::~LocalFrame() {
  // An unmatched pop would free the caller's references.
  if (pushed_) env_.PopLocalFrame(nullptr);
}

}  // namespace engine::java::detail
