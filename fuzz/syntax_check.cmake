# The fuzz targets build only with clang, which accepts less than g++ in places; `make fuzz` is
# seldom run, so the test suite checks that the targets' sources (and the headers they include)
# still compile with it. The libraries they link are left to `make fuzz`: checking all of them
# costs some twenty minutes of one core, too much for every test run.
find_program(ORBITNEST_FUZZ_CLANG clang++-14)
if(ORBITNEST_FUZZ_CLANG)
  file(GLOB fuzz_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/fuzz/fuzz_*.cpp")
  foreach(source ${fuzz_sources})
    get_filename_component(name ${source} NAME_WE)
    add_test(NAME ${name}_compiles_with_clang
             COMMAND ${ORBITNEST_FUZZ_CLANG} -fsyntax-only -std=c++2b -DFMT_SHARED
                     -I${PROJECT_SOURCE_DIR} -Wall -Wextra -Wno-missing-field-initializers
                     ${source})
    set_tests_properties(${name}_compiles_with_clang PROPERTIES LABELS "fuzz" TIMEOUT 300)
  endforeach()
endif()
