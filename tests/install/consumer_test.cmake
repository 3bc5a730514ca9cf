# Installs the build in BUILD_DIR into a scratch prefix, then configures,
# builds and runs the consumer project against that prefix alone; then the
# consumer works in a database the installed schemac created from its own
# schema; last, it opens one created from a changed schema, and its compiled
# Item must be refused. For a cross build, TOOLCHAIN is the toolchain file the
# consumer is configured with and EMULATOR runs its programs and the installed
# schemac, as talvor_generate must do as well. Natively, it also configures a
# cross build without emulator, which must stop until TALVOR_SCHEMAC names a
# schemac for the build machine.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... [-DCXX_FLAGS=...]
#         [-DTOOLCHAIN=... -DEMULATOR=...] -P consumer_test.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()

# Creates the database "shop" in WORK_DIR/<folder> from an ODL file of the
# consumer's with the installed schemac.
function(create_database folder odl)
  file(MAKE_DIRECTORY ${WORK_DIR}/${folder})
  execute_process(COMMAND ${EMULATOR} ${prefix}/bin/schemac -nso ${SOURCE_DIR}/${odl} shop
    WORKING_DIRECTORY ${WORK_DIR}/${folder} OUTPUT_VARIABLE created RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "schemac could not create the database from ${odl}: ${created}")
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
# Flags given on the command line replace those a toolchain file starts with.
set(configure_options -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
if(CXX_FLAGS)
  list(APPEND configure_options -DCMAKE_CXX_FLAGS=${CXX_FLAGS})
endif()
if(TOOLCHAIN)
  list(APPEND configure_options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build ${configure_options})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
execute_process(COMMAND ${EMULATOR} ${WORK_DIR}/build/shop OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output STREQUAL "item quantity 3, worth 21, maker unset\n")
  message(FATAL_ERROR "the consumer printed <${output}> and ended with ${status}")
endif()

# On a database the installed schemac created from the same schema, the
# consumer stores an Item and its extent counts it and finds it.
create_database(same shop.odl)
execute_process(COMMAND ${EMULATOR} ${WORK_DIR}/build/shop ${WORK_DIR}/same/shop OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output STREQUAL "item made; 1 with more than 10, the first a bolt\n")
  message(FATAL_ERROR "the consumer on its own schema printed <${output}> and ended with ${status}")
endif()

# Item's members stand in another order in the database than in the classes
# the consumer was compiled with (two members of other types trade places):
# making one fails with 1000, naming the class and the member.
create_database(changed changed.odl)
execute_process(COMMAND ${EMULATOR} ${WORK_DIR}/build/shop ${WORK_DIR}/changed/shop OUTPUT_VARIABLE output RESULT_VARIABLE status)
string(FIND "${output}" "error 1000: Local (client) class definition doesn't match to the server class definition (class=Item, member=label): the compiled class declares member 1 as \"label\" (string), the database's description as \"quantity\" (long)" found)
if(NOT status EQUAL 1 OR found EQUAL -1)
  message(FATAL_ERROR "the consumer on a changed schema printed <${output}> and ended with ${status}")
endif()

# A cross build whose toolchain names no emulator (here a native one that
# only declares the system, which makes it a cross build): the package's
# schemac is taken to run on the target, so configuring stops and says what
# to give; given a schemac for the build machine in TALVOR_SCHEMAC, the
# consumer builds with it.
if(NOT TOOLCHAIN)
  set(cross_options ${configure_options} -DCMAKE_SYSTEM_NAME=${CMAKE_HOST_SYSTEM_NAME})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/cross ${cross_options}
    OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE status)
  string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
  string(FIND "${errors}" "set TALVOR_SCHEMAC to a schemac built for this machine" found)
  if(status EQUAL 0 OR found EQUAL -1)
    message(FATAL_ERROR "a cross build without emulator configured with ${status}: ${errors}")
  endif()
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/cross ${cross_options} -DTALVOR_SCHEMAC=${prefix}/bin/schemac)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/cross)
  run(${WORK_DIR}/cross/shop)
endif()
