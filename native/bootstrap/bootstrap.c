/* The native bootstrap library. Every text it returns is allocated with malloc and belongs to the
 * caller, who releases it with free; it keeps no pointer to what it returns or receives. */
#include <stdlib.h>
#include <string.h>

#define BOOTSTRAP_EXPORT __attribute__((visibility("default")))

#if defined(__aarch64__)
#define BOOTSTRAP_ABI "arm64-v8a"
#elif defined(__arm__)
#define BOOTSTRAP_ABI "armeabi-v7a"
#elif defined(__x86_64__)
#define BOOTSTRAP_ABI "x86_64"
#elif defined(__i386__)
#define BOOTSTRAP_ABI "x86"
#else
#define BOOTSTRAP_ABI "unknown"
#endif

/* The folder and package the runtime was last pointed at, and how the last call received them. */
static char* data_dir = NULL;
static char* apk_path = NULL;
static char last_arguments[16] = "";

static char* copy_text(const char* text) {
  size_t length;
  char* copy;
  if (text == NULL) return NULL;
  length = strlen(text);
  copy = malloc(length + 1);
  if (copy != NULL) memcpy(copy, text, length + 1);
  return copy;
}

/* The processor ABI this process runs under, as Android names it. */
BOOTSTRAP_EXPORT char* get_arch_abi(void) { return copy_text(BOOTSTRAP_ABI); }

/* Records the data folder and the package path; returns what it recorded, or NULL when it was
 * given neither (there is nothing to use). */
BOOTSTRAP_EXPORT char* use_data_dir(const char* data_path, const char* package_path) {
  static const char data_label[] = "data_dir=";
  static const char apk_label[] = ";apk=";
  const char* shown_data;
  const char* shown_apk;
  char* result;
  size_t length;

  strcpy(last_arguments, data_path == NULL ? "null," : "text,");
  strcat(last_arguments, package_path == NULL ? "null" : "text");
  free(data_dir);
  free(apk_path);
  data_dir = copy_text(data_path);
  apk_path = copy_text(package_path);
  if (data_path == NULL && package_path == NULL) return NULL;

  shown_data = data_path == NULL ? "" : data_path;
  shown_apk = package_path == NULL ? "" : package_path;
  length = sizeof data_label - 1 + strlen(shown_data) + sizeof apk_label - 1 + strlen(shown_apk);
  result = malloc(length + 1);
  if (result == NULL) return NULL;
  strcpy(result, data_label);
  strcat(result, shown_data);
  strcat(result, apk_label);
  strcat(result, shown_apk);
  return result;
}

/* How the last use_data_dir call received its arguments: "text,null" and the like. For checks. */
BOOTSTRAP_EXPORT const char* bootstrap_last_arguments(void) { return last_arguments; }
