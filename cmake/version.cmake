# The version of this build, read before project(). CHANGELOG.md is the one
# place where a release is named: its newest heading "## X.Y.Z - YYYY-MM-DD"
# gives the version of the last release (QUERNO_RELEASE_VERSION, which
# project() takes) and its date (QUERNO_RELEASE_DATE, for the manual pages).
#
# QUERNO_VERSION is what the programs, the manual pages and the package say.
# It is the release's version, unless an "## Unreleased" heading stands above
# that release: the build then holds changes made since, and says so with a
# suffix, "+git" and the date and commit of the last commit when the source is
# a git work tree of its own ("1.0.0+git20270101.0123456789ab"), else
# "+unreleased". A packager who builds a snapshot from an exported tree may
# name its version with -DQUERNO_VERSION=...

get_filename_component(querno_source_dir ${CMAKE_CURRENT_LIST_DIR}/.. REALPATH)
set(QUERNO_VERSION "" CACHE STRING
    "The version of this build; empty: the release's, with a suffix for unreleased changes")

file(STRINGS ${querno_source_dir}/CHANGELOG.md querno_headings REGEX "^## ")
set(QUERNO_RELEASE_VERSION "")
set(querno_unreleased OFF)
foreach(heading ${querno_headings})
  if(heading MATCHES "^## Unreleased$")
    set(querno_unreleased ON)
  elseif(heading MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
    set(QUERNO_RELEASE_VERSION ${CMAKE_MATCH_1})
    set(QUERNO_RELEASE_DATE ${CMAKE_MATCH_2})
    break()
  else()
    message(FATAL_ERROR "CHANGELOG.md: a heading that is neither \"## Unreleased\" "
                        "nor \"## X.Y.Z - YYYY-MM-DD\": ${heading}")
  endif()
endforeach()
if(NOT QUERNO_RELEASE_VERSION)
  message(FATAL_ERROR "CHANGELOG.md names no release (\"## X.Y.Z - YYYY-MM-DD\")")
endif()

# The suffix from git: the commit's date (UTC) and the first 12 digits of its
# hash, when the source directory is the top of a work tree. Empty otherwise.
function(querno_git_suffix result)
  set(${result} "" PARENT_SCOPE)
  set(source ${querno_source_dir})
  find_program(QUERNO_GIT git)
  if(NOT QUERNO_GIT)
    return()
  endif()
  execute_process(COMMAND ${QUERNO_GIT} -C ${source} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    return()
  endif()
  get_filename_component(top ${top} REALPATH)
  if(NOT top STREQUAL source)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                          ${QUERNO_GIT} -C ${source} log -1 --format=%cd.%H
                          --date=format-local:%Y%m%d
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT commit MATCHES "^([0-9]+)\\.([0-9a-f]+)$")
    return()
  endif()
  string(SUBSTRING ${CMAKE_MATCH_2} 0 12 hash)
  set(${result} "+git${CMAKE_MATCH_1}.${hash}" PARENT_SCOPE)
  # A new commit or checkout configures the build again, so that the
  # version follows it.
  execute_process(COMMAND ${QUERNO_GIT} -C ${source} rev-parse --path-format=absolute
                          --git-path logs/HEAD --git-path HEAD
                  OUTPUT_VARIABLE files OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REPLACE "\n" ";" files "${files}")
  foreach(file ${files})
    if(EXISTS ${file})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    endif()
  endforeach()
endfunction()

set(querno_version ${QUERNO_VERSION})
if(NOT querno_version)
  set(querno_version ${QUERNO_RELEASE_VERSION})
  if(querno_unreleased)
    querno_git_suffix(suffix)
    if(NOT suffix)
      set(suffix "+unreleased")
    endif()
    string(APPEND querno_version ${suffix})
  endif()
endif()
set(QUERNO_VERSION ${querno_version})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${querno_source_dir}/CHANGELOG.md)
