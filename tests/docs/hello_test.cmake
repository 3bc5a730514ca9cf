# Follows docs/getting-started.md as a user would: installs the build in
# BUILD_DIR into a scratch prefix, builds examples/hello against that prefix
# alone, creates its database with the installed schemac, runs the program
# twice and once on a missing database, and compares every output with the
# blocks of the guide marked
# "<!-- checked: NAME -->". The database is then read by DECODER and compared
# with DECODED.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX_FLAGS=... -DDECODER=... -DDECODED=...
#         -P hello_test.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()

file(READ ${SOURCE_DIR}/docs/getting-started.md guide)

# The output lines of the guide's block NAME: the fenced block after the
# marker, without its first line (the command typed).
function(guide_block name out)
  set(marker "<!-- checked: ${name} -->\n```\n")
  string(FIND "${guide}" "${marker}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "docs/getting-started.md has no block ${name}")
  endif()
  string(LENGTH "${marker}" length)
  math(EXPR start "${start} + ${length}")
  string(SUBSTRING "${guide}" ${start} -1 rest)
  string(FIND "${rest}" "```" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  string(FIND "${block}" "\n" first)
  math(EXPR first "${first} + 1")
  string(SUBSTRING "${block}" ${first} -1 block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

# Runs a command in DIR and compares what it prints on STREAM (OUTPUT for
# standard output, ERROR for standard error) and its exit status with the
# guide's block NAME and STATUS.
function(expect_block name dir stream expected_status)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir} ${stream}_VARIABLE output RESULT_VARIABLE status)
  guide_block(${name} expected)
  if(NOT status EQUAL expected_status OR NOT output STREQUAL expected)
    message(FATAL_ERROR "${ARGN} ended with ${status} and printed\n${output}\n"
      "instead of status ${expected_status} and the guide's ${name}\n${expected}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/hello -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_FLAGS=${CXX_FLAGS} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

set(run_dir ${WORK_DIR}/run)
file(MAKE_DIRECTORY ${run_dir}/data)
file(COPY ${SOURCE_DIR}/examples/hello/hello.odl DESTINATION ${run_dir})
expect_block(schemac ${run_dir} OUTPUT 0 ${prefix}/bin/schemac -nso hello.odl data/library)
expect_block(first-run ${run_dir} OUTPUT 0 ${WORK_DIR}/build/hello data/library)
expect_block(second-run ${run_dir} OUTPUT 0 ${WORK_DIR}/build/hello data/library)
expect_block(error ${run_dir} ERROR 1 ${WORK_DIR}/build/hello nowhere/library)

execute_process(COMMAND ${DECODER} ${run_dir}/data OUTPUT_VARIABLE output RESULT_VARIABLE status)
file(READ ${DECODED} expected)
if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "the decoder ended with ${status} and printed\n${output}\ninstead of\n${expected}")
endif()
