include(${CMAKE_CURRENT_LIST_DIR}/BuildIdentity.cmake)
find_package(Git QUIET)

# Fails the configuration unless value is empty or exactly length characters of
# the class digits.
function(zelvik_check_digits target name value length digits)
  string(LENGTH "${value}" actual)
  if(actual GREATER 0 AND (NOT actual EQUAL length OR NOT value MATCHES "^[${digits}]+$"))
    message(FATAL_ERROR "zelvik_build_config(${target}): ${name} must be empty or ${length} characters of [${digits}]")
  endif()
endfunction()

# zelvik_build_config(<target> MANIFEST_URL <url> [HELP_URL <url>] [VERSION <text>]
#                     [SENTRY_HOST <host>] [SENTRY_PROJECT_ID <id>] [SENTRY_KEY <key>]
#                     [LAUNCHER_COMPONENT_OVERRIDE <name>] [BOOTSTRAP_COMPONENT_OVERRIDE <name>]
#                     [STABLE_IDENTITY])
# Makes the static library <target> that defines BootstrapBuildConfig. What is
# not given is empty, except VERSION and HELP_URL, which default to the cache
# settings ZELVIK_BOOTSTRAP_VERSION and ZELVIK_HELP_URL. The build time and
# commit id are taken at every build; with STABLE_IDENTITY once, when CMake
# configures, so that programs linking the library are not relinked by every
# build.
function(zelvik_build_config target)
  cmake_parse_arguments(PARSE_ARGV 1 ZBC "STABLE_IDENTITY"
    "MANIFEST_URL;HELP_URL;VERSION;SENTRY_HOST;SENTRY_PROJECT_ID;SENTRY_KEY;LAUNCHER_COMPONENT_OVERRIDE;BOOTSTRAP_COMPONENT_OVERRIDE"
    "")
  if(ZBC_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zelvik_build_config: unknown arguments ${ZBC_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ZBC_MANIFEST_URL)
    message(FATAL_ERROR "zelvik_build_config(${target}): MANIFEST_URL is required")
  endif()
  if(NOT DEFINED ZBC_VERSION)
    set(ZBC_VERSION "${ZELVIK_BOOTSTRAP_VERSION}")
  endif()
  if(NOT DEFINED ZBC_HELP_URL)
    set(ZBC_HELP_URL "${ZELVIK_HELP_URL}")
  endif()
  foreach(setting VERSION MANIFEST_URL HELP_URL SENTRY_HOST SENTRY_PROJECT_ID SENTRY_KEY
                  LAUNCHER_COMPONENT_OVERRIDE BOOTSTRAP_COMPONENT_OVERRIDE)
    # The values become C++ string literals as they stand.
    if(ZBC_${setting} MATCHES "[\"\\\\\n]")
      message(FATAL_ERROR "zelvik_build_config(${target}): ${setting} must not hold quotes, backslashes or line breaks")
    endif()
  endforeach()
  zelvik_check_digits(${target} SENTRY_PROJECT_ID "${ZBC_SENTRY_PROJECT_ID}" 7 "0-9")
  zelvik_check_digits(${target} SENTRY_KEY "${ZBC_SENTRY_KEY}" 32 "0-9a-f")

  set(template ${PROJECT_SOURCE_DIR}/application/BuildConfig.cpp.in)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(source ${dir}/BuildConfig.cpp)
  if(ZBC_STABLE_IDENTITY)
    zelvik_build_identity(ZBC_BUILD_TIME ZBC_COMMIT_ID ${PROJECT_SOURCE_DIR} "${GIT_EXECUTABLE}")
    configure_file(${template} ${source} @ONLY)
    add_library(${target} STATIC ${source})
  else()
    # Everything but the identity now; the identity at each build.
    set(ZBC_BUILD_TIME "@ZBC_BUILD_TIME@")
    set(ZBC_COMMIT_ID "@ZBC_COMMIT_ID@")
    configure_file(${template} ${dir}/BuildConfig.cpp.stage @ONLY)
    add_custom_target(${target}_identity
      COMMAND ${CMAKE_COMMAND} -DIN=${dir}/BuildConfig.cpp.stage -DOUT=${source}
              -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DGIT=${GIT_EXECUTABLE}
              -P ${PROJECT_SOURCE_DIR}/application/cmake/BuildIdentity.cmake
      BYPRODUCTS ${source}
      COMMENT "Stamping the build time and commit id of ${target}"
      VERBATIM)
    add_library(${target} STATIC ${source})
    add_dependencies(${target} ${target}_identity)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
