# The end-to-end tests (tests/e2e) run the real program in a sandbox:
# launcher_bootstrap_e2e is the shipped start-up flow linked with the test
# build constants, whose manifest URL points at the tests' content service on
# 127.0.0.1, and with the test switches of program/main_e2e.cpp. It is built
# with the tests only.
add_executable(launcher_bootstrap_e2e ${CMAKE_CURRENT_LIST_DIR}/program/main_e2e.cpp)
target_link_libraries(launcher_bootstrap_e2e PRIVATE zelvik_application zelvik_test_build_config)

if(TARGET test_e2e)
  add_dependencies(test_e2e launcher_bootstrap_e2e sample_updater)
  target_link_libraries(test_e2e PRIVATE sample_launcher_core_paths)
  target_compile_definitions(test_e2e PRIVATE
    ZELVIK_E2E_BOOTSTRAP="$<TARGET_FILE:launcher_bootstrap_e2e>"
    ZELVIK_E2E_SAMPLE_UPDATER="$<TARGET_FILE:sample_updater>")
  # The content service listens on the fixed port of the test build constants.
  set_tests_properties(e2e PROPERTIES RESOURCE_LOCK content_service)
endif()
