# Launcher tests: the real launcher binary in Sedona homes built per case,
# run against the JDK it was built with. The stand-in Sedona jars and two
# fake JVM libraries are built here.
if(NOT TARGET launcher)
  return()
endif()

set(_zel_jdk "${ZEL_LAUNCHER_JDK_HOME}")
if(NOT EXISTS "${_zel_jdk}/bin/javac" OR NOT EXISTS "${_zel_jdk}/bin/jar"
   OR NOT EXISTS "${_zel_jdk}/lib/server/libjvm.so")
  message(WARNING "No JDK with javac, jar and lib/server/libjvm.so at '${_zel_jdk}': launcher tests skipped")
  return()
endif()

set(_zel_ljava ${CMAKE_CURRENT_BINARY_DIR}/launcher_java)
set(_zel_ljars)
foreach(_variant ok throws nomain)
  set(_src ${CMAKE_CURRENT_LIST_DIR}/java/${_variant}/sedona/vm/Jsvm.java)
  set(_out ${_zel_ljava}/${_variant})
  add_custom_command(OUTPUT ${_out}/sedona.jar
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_out}/classes
    COMMAND ${_zel_jdk}/bin/javac -d ${_out}/classes ${_src}
    COMMAND ${_zel_jdk}/bin/jar cf ${_out}/sedona.jar -C ${_out}/classes .
    DEPENDS ${_src}
    COMMENT "Building the ${_variant} stand-in sedona.jar"
    VERBATIM)
  list(APPEND _zel_ljars ${_out}/sedona.jar)
endforeach()
add_custom_command(OUTPUT ${_zel_ljava}/empty/sedonac.jar ${_zel_ljava}/empty/sedonacert.jar
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_zel_ljava}/empty/classes
  COMMAND ${_zel_jdk}/bin/jar cf ${_zel_ljava}/empty/sedonac.jar -C ${_zel_ljava}/empty/classes .
  COMMAND ${_zel_jdk}/bin/jar cf ${_zel_ljava}/empty/sedonacert.jar -C ${_zel_ljava}/empty/classes .
  COMMENT "Building the empty sedonac.jar and sedonacert.jar"
  VERBATIM)
list(APPEND _zel_ljars ${_zel_ljava}/empty/sedonac.jar ${_zel_ljava}/empty/sedonacert.jar)
add_custom_target(launcher_test_jars DEPENDS ${_zel_ljars})

# Fake Java homes: "<home>/lib/server/libjvm.so" that loads but is no JVM.
foreach(_fake nosym fail)
  add_library(launcher_fake_jvm_${_fake} SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_jvm_${_fake}.c)
  set_target_properties(launcher_fake_jvm_${_fake} PROPERTIES
    OUTPUT_NAME jvm AUTOMOC OFF AUTORCC OFF AUTOUIC OFF
    LIBRARY_OUTPUT_DIRECTORY ${_zel_ljava}/fakejvm/${_fake}/lib/server)
endforeach()

zel_add_test(tst_launcher SOURCES tst_launcher.cpp LIBS launcher_util TIMEOUT 300)
add_dependencies(tst_launcher launcher launcher_test_jars launcher_fake_jvm_nosym launcher_fake_jvm_fail)
target_compile_definitions(tst_launcher PRIVATE
  LAUNCHER_BIN="$<TARGET_FILE:launcher>"
  LAUNCHER_JAVA_DIR="${_zel_ljava}"
  LAUNCHER_JDK_HOME="${_zel_jdk}")
