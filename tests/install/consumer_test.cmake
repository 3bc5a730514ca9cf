# Installs the build in BUILD_DIR into a scratch prefix, then configures,
# builds and runs the consumer project against that prefix alone.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX_FLAGS=... -P consumer_test.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
# Only what tkite.h reaches is installed: the engine's own headers stay out.
foreach(engine query/oSQLLanguage.h objects/oObjectManager.h storage/oStorage.h database/oDatabaseFiles.h)
  if(EXISTS ${prefix}/include/talvor/${engine})
    message(FATAL_ERROR "the install holds the engine header ${engine}")
  endif()
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_FLAGS=${CXX_FLAGS} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
execute_process(COMMAND ${WORK_DIR}/build/shop OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output STREQUAL "item quantity 3, maker unset\n")
  message(FATAL_ERROR "the consumer printed <${output}> and ended with ${status}")
endif()
