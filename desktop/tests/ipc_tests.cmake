# The IPC bridge: capability, scopes, plugins and dispatcher in one process (so the hostile-call
# tally covers the whole run), and the GUI test over its own fixture page.

add_executable(quillora_ipc_tests
  fake_backend.cpp
  ipc_main.cpp
  ipc_capability_test.cpp
  ipc_dispatch_test.cpp
  ipc_fs_write_test.cpp
  ipc_scope_test.cpp)
target_include_directories(quillora_ipc_tests PRIVATE "${PROJECT_SOURCE_DIR}")
target_compile_options(quillora_ipc_tests PRIVATE ${QF_WARNINGS} -Wno-missing-field-initializers)
target_link_libraries(quillora_ipc_tests PRIVATE quillora_shell GTest::gtest)
quillora_embed_assets(quillora_ipc_tests "${FIXTURE_DIST}")
add_test(NAME ipc_unit COMMAND quillora_ipc_tests)
set_tests_properties(ipc_unit PROPERTIES LABELS unit TIMEOUT 60)

# The fixture page calls the shell through the web app's own bindings (frontend/src/shell).
set(IPC_FIXTURE_SRC "${CMAKE_CURRENT_SOURCE_DIR}/gui/ipc_fixture")
set(IPC_FIXTURE_DIST "${CMAKE_CURRENT_BINARY_DIR}/ipc-fixture-dist")
find_program(QUILLORA_ESBUILD esbuild HINTS "${PROJECT_SOURCE_DIR}/../node_modules/.bin")
if(QUILLORA_ESBUILD)
  file(GLOB ipc_fixture_inputs "${IPC_FIXTURE_SRC}/*" "${PROJECT_SOURCE_DIR}/../frontend/src/shell/*.ts")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ipc_fixture_inputs})
  file(MAKE_DIRECTORY "${IPC_FIXTURE_DIST}")
  configure_file("${IPC_FIXTURE_SRC}/index.html" "${IPC_FIXTURE_DIST}/index.html" COPYONLY)
  # Bundled while configuring: the asset table of the fixture binary is listed from this folder.
  execute_process(
    COMMAND "${QUILLORA_ESBUILD}" "${IPC_FIXTURE_SRC}/fixture.ts" --bundle --format=esm --log-level=warning
            "--outfile=${IPC_FIXTURE_DIST}/fixture.js"
    RESULT_VARIABLE ipc_fixture_result)
  if(NOT ipc_fixture_result EQUAL 0)
    message(FATAL_ERROR "bundling the IPC fixture page failed")
  endif()

  quillora_fixture_shell(quillora-ipc-fixture "${IPC_FIXTURE_DIST}")
  add_test(NAME gui_ipc
    COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/gui/ipc_gui_test.py"
            "$<TARGET_FILE:quillora-ipc-fixture>")
  set_tests_properties(gui_ipc PROPERTIES LABELS gui TIMEOUT 120)
else()
  message(WARNING "esbuild not found (npm install at the repository root); the IPC GUI test is left out")
endif()
