# Helper programs that tests start as child processes.

# One save in a process of its own: run as another user, with a failing call
# injected, or killed mid-save by unit_safewriter_test.
# Preloaded into the driver to make one file call fail. Never sanitized itself: it
# sits in front of the sanitizer's own interceptors and only forwards to them.
add_library(faultshim MODULE tools/faultshim.cpp)
target_compile_options(faultshim PRIVATE -fno-sanitize=all -U_FORTIFY_SOURCE)
target_link_options(faultshim PRIVATE -fno-sanitize=all)
target_link_libraries(faultshim PRIVATE ${CMAKE_DL_LIBS})

add_executable(safewrite_driver tools/safewrite_driver.cpp)
target_link_libraries(safewrite_driver PRIVATE nukacore)
if(TARGET unit_safewriter_test)
  add_dependencies(unit_safewriter_test safewrite_driver)
  add_dependencies(unit_safewriter_test faultshim)
  target_compile_definitions(unit_safewriter_test PRIVATE
    SAFEWRITE_DRIVER="$<TARGET_FILE:safewrite_driver>"
    FAULT_SHIM="$<TARGET_FILE:faultshim>")
endif()

# The end-to-end run that needs a slow read preloads the shim into the program.
if(TEST e2e_open_no_ghost)
  set_property(TEST e2e_open_no_ghost APPEND PROPERTY ENVIRONMENT "NUKA_FAULT_SHIM=$<TARGET_FILE:faultshim>")
endif()
