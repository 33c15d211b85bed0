# Helper programs that tests start as child processes.

# One save in a process of its own: run as another user, under strace fault
# injection, or killed mid-save by unit_safewriter_test.
add_executable(safewrite_driver tools/safewrite_driver.cpp)
target_link_libraries(safewrite_driver PRIVATE nukacore)
if(TARGET unit_safewriter_test)
  add_dependencies(unit_safewriter_test safewrite_driver)
  target_compile_definitions(unit_safewriter_test PRIVATE
    SAFEWRITE_DRIVER="$<TARGET_FILE:safewrite_driver>")
endif()
