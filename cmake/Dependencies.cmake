# Every dependency is a Debian package (scripts/install-deps.sh). Imported targets keep
# their include folders as SYSTEM, so their warnings never mix with ours.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Simulation core
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem thread system)
find_package(jsoncpp CONFIG REQUIRED)
find_package(TBB CONFIG REQUIRED)
find_package(SQLite3 REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
find_package(tinyobjloader CONFIG REQUIRED)

find_path(SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(SQUISH_LIBRARY squish REQUIRED)
add_library(Squish::Squish UNKNOWN IMPORTED)
set_target_properties(Squish::Squish PROPERTIES
  IMPORTED_LOCATION "${SQUISH_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${SQUISH_INCLUDE_DIR}")

# Window, engine, toolkit, sound
find_package(OGRE 1.12 REQUIRED COMPONENTS Overlay RTShaderSystem CONFIG)
pkg_check_modules(MYGUI REQUIRED IMPORTED_TARGET MYGUI)
find_library(MYGUI_OGRE_PLATFORM_LIBRARY MyGUI.OgrePlatform REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
find_package(OpenAL REQUIRED)

# Tests and benchmarks
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

