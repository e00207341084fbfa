# Writes CHANGELOG.md as a Debian changelog, the form that a package's
# changelog.gz takes:
#
#   cmake -DINPUT=CHANGELOG.md -DOUTPUT=changelog -DVERSION=1.0.0+git... \
#         -DCONTACT="Name <address>" -P debian_changelog.cmake
#
# Each "## X.Y.Z - YYYY-MM-DD" section becomes an entry of that version,
# dated at midnight UTC of its day; an "## Unreleased" section becomes an
# entry of VERSION for the distribution UNRELEASED, dated now (or at
# SOURCE_DATE_EPOCH). Each paragraph and each "- " item of a section becomes
# one "  * " item; the lines indented under it keep their place below it.

# The date Y-M-D at midnight UTC as a changelog writes it:
# "Thu, 24 Dec 2026 00:00:00 +0000".
function(changelog_date result year month day)
  math(EXPR month "${month}")  # leading zeros would read as octal
  math(EXPR day "${day}")
  # Days since 1970-01-01 in the proleptic Gregorian calendar.
  set(y ${year})  # the year counted from March, so that a leap day ends it
  if(month LESS_EQUAL 2)
    math(EXPR y "${year} - 1")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR year_of_era "${y} - ${era} * 400")
  math(EXPR day_of_year "(153 * ((${month} + 9) % 12) + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
       "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR weekday "(${days} + 4) % 7")  # 1970-01-01 was a Thursday
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  set(${result} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

set(text "")
set(heading "")
set(items "")
set(in_item OFF)

# Appends the entry read so far to text.
macro(close_entry)
  if(heading)
    if(text)
      string(APPEND text "\n")
    endif()
    string(APPEND text "${heading}\n\n${items}\n -- ${CONTACT}  ${date}\n")
  endif()
  set(items "")
  set(in_item OFF)
endmacro()

# The lines of the file as a list: its semicolons and square brackets, which
# a list would take for its own, stand in for as control characters until
# the end.
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)
file(READ ${INPUT} content)
string(REPLACE ";" "${semicolon}" content "${content}")
string(REPLACE "[" "${open_bracket}" content "${content}")
string(REPLACE "]" "${close_bracket}" content "${content}")
string(REPLACE "\n" ";" lines "${content}")
foreach(line IN LISTS lines)
  if(line MATCHES "^## Unreleased$")
    close_entry()
    set(heading "querno (${VERSION}) UNRELEASED; urgency=medium")
    string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  elseif(line MATCHES "^## ([0-9.]+) - ([0-9]+)-([0-9]+)-([0-9]+)$")
    close_entry()
    set(heading "querno (${CMAKE_MATCH_1}) unstable; urgency=medium")
    changelog_date(date ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  elseif(NOT heading)
    # The title and the introduction of the file come before any entry.
  elseif(line STREQUAL "")
    set(in_item OFF)
  elseif(line MATCHES "^- (.*)$")
    string(APPEND items "  * ${CMAKE_MATCH_1}\n")
    set(in_item ON)
  elseif(in_item)
    string(REGEX REPLACE "^  " "" line "${line}")
    string(APPEND items "    ${line}\n")
  else()
    string(APPEND items "  * ${line}\n")
    set(in_item ON)
  endif()
endforeach()
close_entry()
string(REPLACE "${semicolon}" ";" text "${text}")
string(REPLACE "${open_bracket}" "[" text "${text}")
string(REPLACE "${close_bracket}" "]" text "${text}")
file(WRITE ${OUTPUT} "${text}")
