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
  if(TARGET Talvor::schemac)
    set(schemac Talvor::schemac)
  else()
    set(schemac schemac)
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${schemac} -ove -ndb -cls ${odl} ${arg_DATABASE}
    WORKING_DIRECTORY ${dir}
    DEPENDS ${schemac} ${odl}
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
