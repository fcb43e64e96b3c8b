# CPack runs this after staging the package's files: the manual pages are compressed with
# gzip -9n (no name or time stamp, so that the package is the same at every build).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
file(GLOB_RECURSE man_pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*.[1-9]")
foreach(page IN LISTS man_pages)
  execute_process(COMMAND ${GZIP_EXECUTABLE} -9nf "${page}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()
