# The JDK that the Java bridge compiles its stand-ins with and embeds on the desktop: Debian's
# OpenJDK 17 unless the builder names another with -DJAVA_HOME=...
if(NOT JAVA_HOME AND EXISTS /usr/lib/jvm/java-17-openjdk-amd64)
  set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64 CACHE PATH "JDK for the Java bridge")
endif()
find_package(Java 17 REQUIRED COMPONENTS Development)
if(CMAKE_CROSSCOMPILING)
  # The build machine's JDK compiles the jar, and its JNI headers serve the target as they are
  # (on Linux jni_md.h differs by nothing but the word size, which it takes from the compiler). The
  # target's libjvm is where Debian's JDK for that processor puts it; it is opened only at run time.
  get_filename_component(_jdk ${Java_JAVAC_EXECUTABLE} REALPATH)
  get_filename_component(_jdk ${_jdk} DIRECTORY)
  get_filename_component(_jdk ${_jdk} DIRECTORY)
  set(JNI_INCLUDE_DIRS ${_jdk}/include ${_jdk}/include/linux)
  if(NOT EXISTS ${_jdk}/include/jni.h)
    message(FATAL_ERROR "No JNI headers under ${_jdk}/include: name the build machine's JDK with -DJAVA_HOME=...")
  endif()
  set(_target_jdk /usr/lib/jvm/java-17-openjdk-${CMAKE_SYSTEM_PROCESSOR})
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(_target_jdk /usr/lib/jvm/java-17-openjdk-arm64)
  endif()
  set(JAVA_JVM_LIBRARY ${_target_jdk}/lib/server/libjvm.so CACHE FILEPATH "The target's libjvm, opened at run time")
else()
  find_package(JNI REQUIRED COMPONENTS JVM)
endif()
include(UseJava)
# Where the desktop engine finds the stand-ins' jar when it starts its JVM: the kit's data folder,
# in the build tree as in an installed kit.
set(TESSERA_JAVA_JAR ${CMAKE_BINARY_DIR}/${LAUNCHER_DATADIR}/tessera_java.jar)
