# Packs one test game, runs it and checks expect.txt. expect.txt lines:
#   args: ARGS...        runner arguments (default: --frames 120 --fixed-dt 0.016)
#   nopack               do not pack: the scripts are copied loose next to no pack
#   stdlib               pack with --stdlib
#   overlay: DIR         after packing, `rpgcore pack create` DIR (below the game)
#                        and `rpgcore pack merge` it into the game's pack
#   workdir: NAME        the game directory's name (default: the test's name)
#   files: DIR           copies DIR (below the game) into the game directory
#                        (settings such as Config/host.ini)
#   host: run            run under `rpgcore run --headless` instead of the test runner
#   output: REGEX        must match the runner's output
#   log: REGEX           must match WORK/Engine.log
#   nolog: REGEX         must not match WORK/Engine.log
#   file NAME: REGEX     must match WORK/NAME
#   nofile NAME          WORK/NAME must not exist
# Lines starting with '#' are comments. Patterns may write \n for a line
# break (CMake's regexes have no escape for it). The file is walked line by
# line without CMake lists, whose rules for ';' and brackets would cut regexes.
file(READ ${GAME}/expect.txt expect)
get_filename_component(GAME_NAME "${GAME}" NAME)

# Pops the first line of `rest` into `line`.
function(next_line)
  string(FIND "${rest}" "\n" nl)
  if(nl EQUAL -1)
    set(line "${rest}" PARENT_SCOPE)
    set(rest "" PARENT_SCOPE)
  else()
    string(SUBSTRING "${rest}" 0 ${nl} first)
    math(EXPR nl "${nl} + 1")
    string(SUBSTRING "${rest}" ${nl} -1 others)
    set(line "${first}" PARENT_SCOPE)
    set(rest "${others}" PARENT_SCOPE)
  endif()
endfunction()

# A pattern with \n turned into line breaks.
function(pattern_of text)
  string(REPLACE "\\n" "\n" p "${text}")
  set(pattern "${p}" PARENT_SCOPE)
endfunction()

set(args --frames 120 --fixed-dt 0.016)
set(pack TRUE)
set(packargs "")
set(host runner)
set(overlay "")
set(files "")
set(rest "${expect}")
while(NOT rest STREQUAL "")
  next_line()
  if(line MATCHES "^args: (.*)$")
    separate_arguments(args UNIX_COMMAND "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "nopack")
    set(pack FALSE)
  elseif(line STREQUAL "stdlib")
    set(packargs --stdlib)
  elseif(line MATCHES "^workdir: (.*)$")
    set(WORK "${WORK}/${CMAKE_MATCH_1}")
  elseif(line MATCHES "^host: (.*)$")
    set(host "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^overlay: (.*)$")
    set(overlay "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^files: (.*)$")
    set(files "${CMAKE_MATCH_1}")
  endif()
endwhile()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(pack)
  execute_process(COMMAND ${RPGCORE} pack scripts "${WORK}/Script.pkg" ${GAME}/src ${packargs}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rpgcore pack scripts failed (${rc}): ${out}${err}")
  endif()
  if(NOT overlay STREQUAL "")
    execute_process(COMMAND ${RPGCORE} pack create "${WORK}/../${GAME_NAME}_overlay.pkg"
                            "${GAME}/${overlay}"
                    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
    execute_process(COMMAND ${RPGCORE} pack merge "${WORK}/Script.pkg"
                            "${WORK}/../${GAME_NAME}_overlay.pkg"
                    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  endif()
else()
  file(COPY ${GAME}/src/ DESTINATION "${WORK}")
endif()

if(NOT files STREQUAL "")
  file(COPY "${GAME}/${files}/" DESTINATION "${WORK}")
endif()

if(host STREQUAL "run")
  execute_process(COMMAND ${RPGCORE} run --headless ${args} "${WORK}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE errors)
else()
  execute_process(COMMAND ${RUNNER} "${WORK}" ${args}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE errors)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "runner failed (${rc}):\n${output}\n${errors}")
endif()
set(log "")
if(EXISTS "${WORK}/Engine.log")
  file(READ "${WORK}/Engine.log" log)
endif()

set(failures "")
set(rest "${expect}")
while(NOT rest STREQUAL "")
  next_line()
  if(line MATCHES "^output: (.*)$")
    pattern_of("${CMAKE_MATCH_1}")
    if(NOT output MATCHES "${pattern}")
      string(APPEND failures "output does not match: ${pattern}\n")
    endif()
  elseif(line MATCHES "^log: (.*)$")
    pattern_of("${CMAKE_MATCH_1}")
    if(NOT log MATCHES "${pattern}")
      string(APPEND failures "Engine.log does not match: ${pattern}\n")
    endif()
  elseif(line MATCHES "^nolog: (.*)$")
    pattern_of("${CMAKE_MATCH_1}")
    if(log MATCHES "${pattern}")
      string(APPEND failures "Engine.log matches: ${pattern}\n")
    endif()
  elseif(line MATCHES "^file ([^:]+): (.*)$")
    set(name "${CMAKE_MATCH_1}")
    pattern_of("${CMAKE_MATCH_2}")
    if(NOT EXISTS "${WORK}/${name}")
      string(APPEND failures "${name} is missing\n")
    else()
      file(READ "${WORK}/${name}" text)
      if(NOT text MATCHES "${pattern}")
        string(APPEND failures "${name} does not match: ${pattern}\n--- ${name}:\n${text}\n")
      endif()
    endif()
  elseif(line MATCHES "^nofile (.+)$")
    set(name "${CMAKE_MATCH_1}")
    if(EXISTS "${WORK}/${name}")
      string(APPEND failures "${name} exists\n")
    endif()
  endif()
endwhile()

if(failures)
  message(FATAL_ERROR "${failures}--- runner output:\n${output}${errors}\n--- Engine.log:\n${log}")
endif()
