# The packages the installed kjson and trak targets link, found the way the build finds them (the
# same imported target names: PkgConfig::ZMQ, PkgConfig::PCRE2, CURL::libcurl, ...). Included by
# kjsonConfig.cmake and trakConfig.cmake.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
find_dependency(nlohmann_json 3)
find_dependency(ZLIB)
find_dependency(CURL)
find_dependency(PkgConfig)
if(NOT TARGET PkgConfig::PCRE2)
  pkg_check_modules(PCRE2 REQUIRED QUIET IMPORTED_TARGET libpcre2-8)
endif()
