# talvor_generate(<target> ODL <file> DATABASE <name>
#                 [CLASSES <class>...] [INTERFACES <interface>...])
#
# Compiles an ODL schema into C++ at build time with schemac and adds the
# result to <target>: the sources of the listed classes are compiled into it,
# and the folder holding the generated headers (<name>.h, one header per class
# and interface) is on its include path. The class and interface names are
# those the ODL declares; they name the files schemac writes. Only the class
# files are written here: the database itself is created by running schemac
# on its own (or by the application).
#
# <name>.classes.cpp, the description of every class as the target compiles
# it, is compiled into the target as well: before a class of an open database
# is first used, the runtime compares it with the database's description and
# raises d_Error_DatabaseClassMismatch (1000) on a difference. It registers
# itself while the program starts and nothing refers to it, so the target
# should be the program (or an object library): from a static library the
# linker leaves it out, and only the size of each class is then checked.
#
# <name>.builders.cpp registers each listed class with the runtime (as
# oClassBuilders::Of<class>), so that a reference to a base class can rebuild
# a stored object of any of them as its own class. It is written here, from
# the CLASSES list, since only those classes have their sources compiled in;
# like the descriptions file, it belongs in the program itself.
#
# A method the ODL declares in a class is declared in the class header only:
# the application defines it in a source file of its own, as any member
# function, since the generated sources are written anew at every build.
#
# schemac runs on the build machine. In a cross build (CMAKE_CROSSCOMPILING,
# as with a toolchain file) the package's schemac is built for the target, so
# it runs through the emulator the toolchain names
# (CMAKE_CROSSCOMPILING_EMULATOR); TALVOR_SCHEMAC names a schemac built for
# the build machine instead, and is used whenever it is set.
set(TALVOR_SCHEMAC "" CACHE FILEPATH "A schemac that runs on the build machine, for talvor_generate in cross builds")

# The command that runs schemac, and what the generated files depend on.
function(talvor_schemac_command command_out depends_out)
  if(TALVOR_SCHEMAC)
    set(${command_out} ${TALVOR_SCHEMAC} PARENT_SCOPE)
    set(${depends_out} ${TALVOR_SCHEMAC} PARENT_SCOPE)
    return()
  endif()
  if(TARGET Talvor::schemac)
    set(schemac Talvor::schemac)
  else()
    set(schemac schemac)
  endif()
  set(command $<TARGET_FILE:${schemac}>)
  if(CMAKE_CROSSCOMPILING)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
      message(FATAL_ERROR "talvor_generate: this cross build's schemac runs on the target only; "
        "set TALVOR_SCHEMAC to a schemac built for this machine, or name an emulator in "
        "CMAKE_CROSSCOMPILING_EMULATOR")
    endif()
    list(PREPEND command ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  set(${command_out} ${command} PARENT_SCOPE)
  set(${depends_out} ${schemac} PARENT_SCOPE)
endfunction()

function(talvor_generate target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ODL;DATABASE" "CLASSES;INTERFACES")
  if(NOT arg_ODL OR NOT arg_DATABASE)
    message(FATAL_ERROR "talvor_generate(${target}): ODL and DATABASE are required")
  endif()
  get_filename_component(odl ${arg_ODL} ABSOLUTE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/talvor_generated/${target})
  file(MAKE_DIRECTORY ${dir})
  set(descriptions ${dir}/${arg_DATABASE}.classes.cpp)
  set(outputs ${dir}/${arg_DATABASE}.h ${descriptions})
  set(sources)
  foreach(interface IN LISTS arg_INTERFACES)
    list(APPEND outputs ${dir}/${interface}.h)
  endforeach()
  foreach(class IN LISTS arg_CLASSES)
    list(APPEND outputs ${dir}/${class}.h ${dir}/${class}.cpp)
    list(APPEND sources ${dir}/${class}.cpp)
  endforeach()
  talvor_schemac_command(schemac schemac_depends)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${schemac} -ove -ndb -nme -cls ${odl} ${arg_DATABASE}
    WORKING_DIRECTORY ${dir}
    DEPENDS ${schemac_depends} ${odl}
    COMMENT "Generating the classes of ${arg_DATABASE} from ${arg_ODL}"
    VERBATIM)
  set(builders ${dir}/${arg_DATABASE}.builders.cpp)
  set(content "// The classes ${target} compiles, registered so that a reference to a base\n")
  string(APPEND content "// class can rebuild an object of any of them. Written by talvor_generate.\n")
  string(APPEND content "#include \"${arg_DATABASE}.h\"\n\nnamespace {\n")
  foreach(class IN LISTS arg_CLASSES)
    string(APPEND content "const oClassBuilders::Of<${class}> builds${class};\n")
  endforeach()
  string(APPEND content "}  // namespace\n")
  file(GENERATE OUTPUT ${builders} CONTENT "${content}")
  target_sources(${target} PRIVATE ${outputs} ${builders})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
