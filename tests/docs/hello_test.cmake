# Follows docs/getting-started.md as a user would: installs the build in
# BUILD_DIR into a scratch prefix, builds examples/hello against that prefix
# alone, creates its database with the installed schemac, runs the program
# twice and once on a missing database, and compares every output with the
# blocks of the guide marked
# "<!-- checked: NAME -->". The database is then read by DECODER and compared
# with DECODED, and the installed talvor looks into it as the guide's last
# step and every example of docs/tool.md show.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX_FLAGS=... -DDECODER=... -DDECODED=...
#         -P hello_test.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()

# The document whose blocks expect_block compares.
set(document getting-started.md)

# The output lines of the document's block NAME: the fenced block after the
# marker, without its first line (the command typed).
function(guide_block name out)
  file(READ ${SOURCE_DIR}/docs/${document} text)
  set(marker "<!-- checked: ${name} -->\n```\n")
  string(FIND "${text}" "${marker}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "docs/${document} has no block ${name}")
  endif()
  string(LENGTH "${marker}" length)
  math(EXPR start "${start} + ${length}")
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "```" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  string(FIND "${block}" "\n" first)
  math(EXPR first "${first} + 1")
  string(SUBSTRING "${block}" ${first} -1 block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()

# Runs a command in DIR and compares what it prints on STREAM (OUTPUT for
# standard output, ERROR for standard error) and its exit status with the
# document's block NAME and STATUS.
function(expect_block name dir stream expected_status)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${dir} ${stream}_VARIABLE output RESULT_VARIABLE status)
  guide_block(${name} expected)
  if(NOT status EQUAL expected_status OR NOT output STREQUAL expected)
    message(FATAL_ERROR "${ARGN} ended with ${status} and printed\n${output}\n"
      "instead of status ${expected_status} and ${document}'s ${name}\n${expected}")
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

# The guide's last step, then the examples of docs/tool.md, with the
# installed tool.
set(talvor ${prefix}/bin/talvor)
expect_block(tool-info ${run_dir} OUTPUT 0 ${talvor} info data/library)
expect_block(tool-dump ${run_dir} OUTPUT 0 ${talvor} dump data/library)
set(document tool.md)
expect_block(info ${run_dir} OUTPUT 0 ${talvor} info data/library)
expect_block(check ${run_dir} OUTPUT 0 ${talvor} check data/library)
file(WRITE ${run_dir}/data/Old.erd "")
expect_block(check-finding ${run_dir} OUTPUT 1 ${talvor} check data/library)
file(REMOVE ${run_dir}/data/Old.erd)
expect_block(dump ${run_dir} OUTPUT 0 ${talvor} dump data/library)
expect_block(dump-json ${run_dir} OUTPUT 0 ${talvor} dump data/library Book --json)
expect_block(query ${run_dir} OUTPUT 0 ${talvor} query data/library Book "Book.writer.name = 'Bob'")
expect_block(query-error ${run_dir} ERROR 1 ${talvor} query data/library Book "Book.year >")
expect_block(copy ${run_dir} OUTPUT 0 ${talvor} copy data/library backup/library --compact)
expect_block(check ${run_dir} OUTPUT 0 ${talvor} check backup/library)
# migrate brings the copy to a changed schema, the ODL written from the
# document's own block.
guide_block(migrate-odl odl)
file(WRITE ${run_dir}/library2.odl "${odl}")
expect_block(migrate-dry-run ${run_dir} OUTPUT 0 ${talvor} migrate backup/library library2.odl --rename Book.title=name
             --dry-run)
expect_block(migrate ${run_dir} OUTPUT 0 ${talvor} migrate backup/library library2.odl --rename Book.title=name)
expect_block(migrate-refused ${run_dir} ERROR 1 ${talvor} migrate backup/library hello.odl)

# load makes the guide's objects again in a second database created from the
# same ODL, from what dump --json wrote.
file(MAKE_DIRECTORY ${run_dir}/loaded)
execute_process(COMMAND ${prefix}/bin/schemac -nso hello.odl loaded/library WORKING_DIRECTORY ${run_dir}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "schemac could not create loaded/library (${status})")
endif()
execute_process(COMMAND ${talvor} dump data/library --json WORKING_DIRECTORY ${run_dir}
                OUTPUT_FILE ${run_dir}/library.json RESULT_VARIABLE status)
expect_block(load ${run_dir} OUTPUT 0 ${talvor} load loaded/library library.json)
