# Writes a database with WRITER into a fresh WORK_DIR, decodes it with DECODER
# and compares what the decoder prints with the EXPECTED file.
#   cmake -DWRITER=... -DDECODER=... -DEXPECTED=... -DWORK_DIR=... [-DEMULATOR=...] -P decode_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${EMULATOR} ${WRITER} ${WORK_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the writer ended with ${status}")
endif()
execute_process(COMMAND ${EMULATOR} ${DECODER} ${WORK_DIR} OUTPUT_VARIABLE output RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "the decoder ended with ${status} and printed\n${output}\ninstead of\n${expected}")
endif()
