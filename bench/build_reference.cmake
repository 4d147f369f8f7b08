# Builds the programs as they were at COMMIT, in a git worktree of SOURCE_DIR
# at DIR/src and a build folder DIR/build, for the benchmarks' reference
# figures. The worktree is made once; later runs only build.
if(NOT EXISTS ${DIR}/src/CMakeLists.txt)
  execute_process(COMMAND git -C ${SOURCE_DIR} worktree add --force --detach ${DIR}/src ${COMMIT}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "no worktree of ${COMMIT}: the benchmarks need a git clone")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${DIR}/src -B ${DIR}/build -DCMAKE_BUILD_TYPE=Release
                        -DZARNREQ_TESTS=OFF -DZARNREQ_BENCHMARKS=OFF
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${DIR}/build -j 8 COMMAND_ERROR_IS_FATAL ANY)
