# The build's identity: the UTC time (honouring SOURCE_DATE_EPOCH) and the
# commit id of the source tree, 40 zeros when git cannot tell.
function(zelvik_build_identity time_var commit_var source_dir git)
  string(TIMESTAMP now "%Y-%m-%dT%H:%M:%SZ" UTC)
  set(commit "0000000000000000000000000000000000000000")
  if(git)
    execute_process(COMMAND ${git} -C ${source_dir} rev-parse HEAD
      OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result ERROR_QUIET)
    if(result EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
      string(LENGTH "${head}" length)
      if(length EQUAL 40)
        set(commit ${head})
      endif()
    endif()
  endif()
  set(${time_var} ${now} PARENT_SCOPE)
  set(${commit_var} ${commit} PARENT_SCOPE)
endfunction()

# Script mode (at build time): fills the identity into IN, writing OUT.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zelvik_build_identity(ZBC_BUILD_TIME ZBC_COMMIT_ID "${SOURCE_DIR}" "${GIT}")
  configure_file(${IN} ${OUT} @ONLY)
endif()
