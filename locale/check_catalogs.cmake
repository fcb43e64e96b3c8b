# Fails when a text that the sources translate (Tr, TrDefault, PICTAVO_N_) has no entry in
# the catalogs of a language. Run by CTest:
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<dir> -DXGETTEXT=... -DMSGCAT=... -DMSGMERGE=... -DMSGATTRIB=... -P check_catalogs.cmake

set(source_globs)
foreach(dir platform raster pictures tiff icons env ui core app cli)
  list(APPEND source_globs ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
endforeach()
file(GLOB_RECURSE sources ${source_globs})
list(SORT sources)
file(MAKE_DIRECTORY ${WORK_DIR})

set(pot ${WORK_DIR}/sources.pot)
execute_process(
  COMMAND ${XGETTEXT} -C --from-code=UTF-8 --force-po -k -kTr -kTrDefault -kPICTAVO_N_ -o ${pot} ${sources}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "xgettext failed: ${err}")
endif()

# The two load messages of the window are shown in English in every language.
set(english_only ${WORK_DIR}/english-only.po)
file(WRITE ${english_only} "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
  "msgid \"Image not found:\"\nmsgstr \"Image not found:\"\n\n"
  "msgid \"Error loading image:\"\nmsgstr \"Error loading image:\"\n")

file(GLOB languages LIST_DIRECTORIES true ${SOURCE_DIR}/locale/*)
set(missing "")
foreach(language ${languages})
  if(NOT IS_DIRECTORY ${language})
    continue()
  endif()
  get_filename_component(code ${language} NAME)
  file(GLOB catalogs ${language}/*.po)
  if(NOT catalogs)
    continue()
  endif()
  set(all ${WORK_DIR}/${code}-all.po)
  set(merged ${WORK_DIR}/${code}-merged.po)
  execute_process(COMMAND ${MSGCAT} --use-first -o ${all} ${catalogs} ${english_only}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msgcat failed for ${code}: ${err}")
  endif()
  execute_process(COMMAND ${MSGMERGE} --quiet --no-fuzzy-matching -o ${merged} ${all} ${pot}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msgmerge failed for ${code}: ${err}")
  endif()
  execute_process(COMMAND ${MSGATTRIB} --untranslated --no-obsolete --no-location --no-wrap ${merged}
    OUTPUT_VARIABLE untranslated RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msgattrib failed for ${code}: ${err}")
  endif()
  # One line per entry thanks to --no-wrap; the header (msgid "") comes along and is no text.
  string(REGEX MATCHALL "msgid \"[^\n]+\"" texts "${untranslated}")
  foreach(text ${texts})
    string(APPEND missing "\n  ${code}: ${text}")
  endforeach()
endforeach()

if(missing)
  message(FATAL_ERROR "Texts without a translation:${missing}")
endif()
message(STATUS "Every translated text of the sources has a catalog entry.")
