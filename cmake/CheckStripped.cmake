# ctest script: every deliverable goes into the dist folder without symbols or debug information,
# while the file in the build folder keeps them for debugging.
#   cmake -DOBJDUMP=<objdump> -DDIST=<dist folder> -DBUILT=<built files, separated by |>
#         -P CheckStripped.cmake
string(REPLACE "|" ";" built "${BUILT}")
if(NOT built)
  message(FATAL_ERROR "no deliverables given")
endif()

# Whether the file has debug sections and whether it has a symbol table.
function(inspect file out_debug out_symbols)
  execute_process(COMMAND ${OBJDUMP} -h -t ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${file}")
  endif()
  string(FIND "${dump}" ".debug_" debug)
  string(FIND "${dump}" "no symbols" none)
  set(${out_debug} ${debug} PARENT_SCOPE)
  set(${out_symbols} ${none} PARENT_SCOPE)
endfunction()

foreach(file ${built})
  get_filename_component(name ${file} NAME)
  inspect(${DIST}/${name} debug none)
  if(NOT debug EQUAL -1 OR none EQUAL -1)
    message(SEND_ERROR "${DIST}/${name} has symbols or debug information")
  endif()
  inspect(${file} debug none)
  if(NOT none EQUAL -1)
    message(SEND_ERROR "${file} lost its symbols")
  endif()
endforeach()
