# Cross build for aarch64 Linux, the processor of the phones the boot layer ships on, with Debian's
# cross toolchain (g++-aarch64-linux-gnu) against the :arm64 builds of the dependencies, which
# Debian's multiarch installs beside the host's. The built test binaries run under qemu-user, both
# for test discovery at build time and for ctest.
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 libraries live in the host's multiarch folders: pkg-config must see theirs only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig")

# The JNI headers and the JVM library come from the arm64 JDK; the test Java classes are compiled by
# javac of the host build of the same JDK (the arm64 JDK's javac is an aarch64 program, and a newer
# javac would write classes that JVM cannot load).
set(JAVA_HOME "/usr/lib/jvm/java-17-openjdk-arm64" CACHE PATH "JDK whose JNI headers and JVM the build uses")
find_program(QUILLFEN_TEST_JAVAC javac HINTS /usr/lib/jvm/java-17-openjdk-amd64/bin REQUIRED)
# The runner compiles its own Java classes with the same host javac.
set(QUILLFEN_RUNNER_JAVAC "${QUILLFEN_TEST_JAVAC}" CACHE FILEPATH "javac of the runner's Java classes")

# Programs of this build run under qemu-user through a small wrapper (see there).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu-run.sh")
