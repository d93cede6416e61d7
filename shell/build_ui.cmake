# Builds ui/dist from the front end's sources: `npm ci` first when its
# packages are missing or older than the lock file, then `npm run build`.
# Run as: cmake -DUI=<ui folder> -DNPM=<npm> -DSTAMP=<file> -P build_ui.cmake
function(run_npm)
  execute_process(COMMAND ${NPM} ${ARGN} WORKING_DIRECTORY ${UI}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${out}\nui: 'npm ${ARGN}' failed")
  endif()
endfunction()

if(NOT EXISTS ${UI}/node_modules OR ${UI}/package-lock.json IS_NEWER_THAN ${UI}/node_modules)
  run_npm(ci --no-audit --no-fund)
  execute_process(COMMAND ${CMAKE_COMMAND} -E touch ${UI}/node_modules)
endif()
run_npm(run build)
file(TOUCH ${STAMP})
