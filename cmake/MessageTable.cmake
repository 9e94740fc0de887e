# Message tables: each library that writes event-log entries adds its own .mc file.
#
#   tallyra_add_message_table(<target> <file.mc>)
#
# The .mc file is UTF-8 (Japanese texts as they are) and lists every message in English
# (LanguageNames ... 0x409) and Japanese (0x411). windmc reads it as UTF-8 (-C 65001) and stores the
# messages as UTF-16 (-U), so the event viewer shows them in any ANSI code page. Lines get CR LF in
# the table, as Windows' own message compiler writes them. The generated header with the message
# identifiers is on the target's include path as <file>.h. Native builds have no message tables.

# Script mode: copy INPUT to OUTPUT with every line ending in CR LF.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${INPUT} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUTPUT} "${text}")
  return()
endif()

function(tallyra_add_message_table target mc)
  if(NOT WIN32)
    return()
  endif()
  if(NOT TALLYRA_WINDMC)
    if(DEFINED TOOLCHAIN_PREFIX)
      set(windmc_name ${TOOLCHAIN_PREFIX}-windmc)
    else()
      # windres and windmc come in pairs: x86_64-w64-mingw32-windres beside x86_64-w64-mingw32-windmc.
      get_filename_component(windres ${CMAKE_RC_COMPILER} NAME)
      string(REPLACE "windres" "windmc" windmc_name ${windres})
    endif()
    find_program(TALLYRA_WINDMC ${windmc_name} REQUIRED)
  endif()

  set(script ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  get_filename_component(source ${mc} ABSOLUTE)
  get_filename_component(name ${mc} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_messages)
  set(crlf ${dir}/${name}.mc)
  set(rc ${dir}/${name}.rc)
  set(header ${dir}/${name}.h)
  add_custom_command(
    OUTPUT ${rc} ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${crlf} -P ${script}
    # -b names the .bin files after the .mc file, so two tables never share one.
    COMMAND ${TALLYRA_WINDMC} -b -U -C 65001 -h ${dir} -r ${dir} ${crlf}
    DEPENDS ${source} ${script}
    COMMENT "Message table ${name}.mc"
    VERBATIM)
  target_sources(${target} PRIVATE ${rc} ${header})
  # windres finds the .bin files the .rc names through its include path.
  set_property(SOURCE ${rc} APPEND PROPERTY INCLUDE_DIRECTORIES ${dir})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
