# nvx_add_tests(<name> SOURCES ... LIBS ... [LABELS ...])
# One test executable per subsystem. Discovery runs just before the tests, so a build
# needs neither a display nor a database.
function(nvx_add_tests name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    set(props ENVIRONMENT "LC_ALL=C.UTF-8")
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
