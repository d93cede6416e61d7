# Shared compile settings and the helpers every module and test folder uses.

add_library(tavix_options INTERFACE)
target_compile_options(tavix_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX,C>:-Wall -Wextra>
  $<$<AND:$<BOOL:${TAVIX_WERROR}>,$<COMPILE_LANGUAGE:CXX,C>>:-Werror>)
target_include_directories(tavix_options INTERFACE ${PROJECT_SOURCE_DIR})
if(TAVIX_SANITIZE)
  target_compile_options(tavix_options INTERFACE
    $<$<COMPILE_LANGUAGE:CXX,C>:-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined>)
  target_link_options(tavix_options INTERFACE -fsanitize=address,undefined)
endif()

# tavix_module(NAME [DEPS targets...]): a static library tavix_NAME from every
# .cpp/.c file below the calling folder.
function(tavix_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    # A module that has only headers so far still gives a target to link.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/tavix_${name}_empty.cpp)
    file(WRITE ${stub} "")
    set(srcs ${stub})
  endif()
  add_library(tavix_${name} STATIC ${srcs})
  target_link_libraries(tavix_${name} PUBLIC tavix_options ${M_DEPS})
endfunction()

# tavix_tests(NAME [LIBS targets...]): one GoogleTest program tavix_NAME_tests
# from every .cpp below the calling folder, each test registered with CTest.
function(tavix_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(tavix_${name}_tests ${srcs})
  target_link_libraries(tavix_${name}_tests PRIVATE tavix_options ${T_LIBS}
    GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(tavix_${name}_tests PRIVATE
    TAVIX_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    TAVIX_BUILD_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(tavix_${name}_tests DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
