# Builds the project in project/, with the tree's embedding step, from a folder
# whose path holds a non-ASCII character, and runs its program, which checks
# every embedded file by name and bytes.
# Usage: cmake -DSOURCE_DIR=<tree> -DWORK_DIR=<scratch folder> -DGENERATOR=<generator>
#              -DMAKE_PROGRAM=<program> -DCXX=<compiler> -P embed_in_unicode_path.cmake
foreach(setting SOURCE_DIR WORK_DIR GENERATOR MAKE_PROGRAM CXX)
  if(NOT ${setting})
    message(FATAL_ERROR "embed_in_unicode_path.cmake: ${setting} is required")
  endif()
endforeach()

set(root "${WORK_DIR}/dïr")
file(REMOVE_RECURSE "${WORK_DIR}")
file(COPY "${CMAKE_CURRENT_LIST_DIR}/project/" DESTINATION "${root}/src")
# The embedding function finds its script under the project's own tree.
file(COPY "${SOURCE_DIR}/application/cmake/EmbedFiles.cmake"
     DESTINATION "${root}/src/application/cmake")
file(COPY "${SOURCE_DIR}/application/EmbeddedFiles.h" "${SOURCE_DIR}/application/EmbeddedFiles.cpp"
     DESTINATION "${root}/src/application")

function(run step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "embed_in_unicode_path.cmake: ${step} failed (${result})")
  endif()
endfunction()

run(configuring "${CMAKE_COMMAND}" -S "${root}/src" -B "${root}/build" -G "${GENERATOR}"
    "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${CXX}" -DCMAKE_BUILD_TYPE=Release)
run(building "${CMAKE_COMMAND}" --build "${root}/build")
run(checking "${root}/build/embedded_lookup")
