# The JDK that the Java bridge compiles its stand-ins with and embeds on the desktop: Debian's
# OpenJDK 17 unless the builder names another with -DJAVA_HOME=...
if(NOT JAVA_HOME AND EXISTS /usr/lib/jvm/java-17-openjdk-amd64)
  set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64 CACHE PATH "JDK for the Java bridge")
endif()
find_package(Java 17 REQUIRED COMPONENTS Development)
find_package(JNI REQUIRED COMPONENTS JVM)
include(UseJava)
# Where the desktop engine finds the stand-ins' jar when it starts its JVM: the kit's data folder,
# in the build tree as in an installed kit.
set(TESSERA_JAVA_JAR ${CMAKE_BINARY_DIR}/${LAUNCHER_DATADIR}/tessera_java.jar)
